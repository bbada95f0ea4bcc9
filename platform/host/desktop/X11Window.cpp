/*
 * Returns the XID of a surface on GDK's X11 backend, and nothing for a null surface or another
 * backend.
 */
#include "platform/host/desktop/X11Window.h"

#include <gdk/x11/gdkx.h>

std::optional<unsigned long> x11WindowOf(GdkSurface* surface) {
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    return static_cast<unsigned long>(gdk_x11_surface_get_xid(surface));
}
