/*
 * Speaks to an X11 window manager about a GDK surface, partly with client messages to the root
 * window and partly with direct Xlib and GDK calls. Functions that take a surface and are declared
 * in the header first test for an X11 surface, and on another display return empty or do nothing.
 * No state is kept between calls. Requests are only queued by Xlib, so the functions that change
 * the window end with a flush.
 */
#include "platform/host/desktop/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace {

bool isX11(GdkSurface* surface) {
    return surface && GDK_IS_X11_SURFACE(surface);
}

// A message to the root window about one of its clients, as the window manager expects
// requests for a mapped window.
void sendToManager(GdkSurface* surface, const char* type, long first, long second, long third, long fourth) {
    // The surface must already be known to be an X11 one; the callers check that.
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_surface_get_xid(surface);
    event.xclient.message_type = XInternAtom(display, type, False);
    // Format 32 makes the payload five longs; the fifth stays zero from the initialiser above.
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = fourth;
    // A window manager selects these substructure events on the root window, so this mask is what
    // brings the message to it.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

}  // namespace

std::optional<unsigned long> x11WindowOf(GdkSurface* surface) {
    if (!isX11(surface)) return std::nullopt;
    return static_cast<unsigned long>(gdk_x11_surface_get_xid(surface));
}

void askForDesktopWidget(GdkSurface* surface, bool on) {
    if (!isX11(surface)) return;
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    // GDK keeps these two in the hints it writes whenever it maps the window again.
    gdk_x11_surface_set_skip_taskbar_hint(surface, on);
    gdk_x11_surface_set_skip_pager_hint(surface, on);
    const long action = on ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    const long fromApplication = 1;
    // One _NET_WM_STATE message carries at most two states, so the four states take two messages.
    sendToManager(surface, "_NET_WM_STATE", action, XInternAtom(display, "_NET_WM_STATE_BELOW", False),
                  XInternAtom(display, "_NET_WM_STATE_STICKY", False), fromApplication);
    sendToManager(surface, "_NET_WM_STATE", action, XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                  XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False), fromApplication);
    // 0xFFFFFFFF stands for all desktops. Turning the widget off instead puts the window on the
    // one desktop now shown.
    if (on)
        sendToManager(surface, "_NET_WM_DESKTOP", 0xFFFFFFFFL, fromApplication, 0, 0);
    else
        gdk_x11_surface_move_to_current_desktop(surface);
    XFlush(display);
}

std::optional<std::pair<int, int>> x11FramePosition(GdkSurface* surface) {
    if (!isX11(surface)) return std::nullopt;
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    const Window window = gdk_x11_surface_get_xid(surface);
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own corner (0, 0) to root coordinates; this is the content's corner,
    // still without decorations.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    // The decorations' widths around the window, when the window manager says them.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        data) {
        // Format 32 data arrives as an array of C longs, even where a long has 64 bits, hence the
        // cast below.
        if (type == XA_CARDINAL && format == 32 && count == 4) {
            const auto* extents = reinterpret_cast<const long*>(data);
            // The order is left, right, top, bottom. With content at (105, 230) and extents 5, 5,
            // 30, 5 the frame is at (100, 200).
            x -= static_cast<int>(extents[0]);
            y -= static_cast<int>(extents[2]);
        }
        // Xlib allocated the buffer, so it is freed even when its type or count did not fit.
        XFree(data);
    }
    return std::pair{x, y};
}

void moveX11Window(GdkSurface* surface, int x, int y) {
    if (!isX11(surface)) return;
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    XMoveWindow(display, gdk_x11_surface_get_xid(surface), x, y);
    XFlush(display);
}

bool isX11Display() {
    GdkDisplay* display = gdk_display_get_default();
    // The default display is null when GDK has opened none, which counts as not X11.
    return display && GDK_IS_X11_DISPLAY(display);
}
