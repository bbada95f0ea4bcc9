#include "tests/desktop/XCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::optional<std::vector<std::uint32_t>> captureWindow(const std::string& display, unsigned long window, int x,
                                                        int y, int width, int height) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return std::nullopt;
    XImage* image = XGetImage(connection, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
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
