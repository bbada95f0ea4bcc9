#include "tests/desktop/XCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xlib's own handler ends the process on any error; a window that is resized or not yet
// shown when it is read (BadMatch) is only a window that cannot be read this time.
bool readFailed = false;
int rememberError(Display*, XErrorEvent*) {
    readFailed = true;
    return 0;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> captureWindow(const std::string& display, unsigned long window,
                                                        int x, int y, int width, int height) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return std::nullopt;
    readFailed = false;
    const auto previous = XSetErrorHandler(rememberError);
    XImage* image = XGetImage(connection, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XSync(connection, False);
    XSetErrorHandler(previous);
    if (readFailed && image) {
        XDestroyImage(image);
        image = nullptr;
    }
    std::optional<std::vector<std::uint32_t>> pixels;
    if (image) {
        pixels.emplace(static_cast<std::size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                (*pixels)[static_cast<std::size_t>(row) * width + column] =
                    static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return pixels;
}
