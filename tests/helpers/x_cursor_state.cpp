// Tells whether the X server shows a pointer where the pointer is, from
// outside the program that owns the window under it:
//
//   x_cursor_state
//
// prints "cursor shown W H" or "cursor hidden W H" (the cursor image's size)
// for the cursor the server draws now: hidden when every pixel of its image
// is transparent (a program hides the pointer over its window by giving the
// window such a cursor). Exit status 0, or 1 without a display or XFixes.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_cursor_state: no display\n");
        return 1;
    }
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "x_cursor_state: the server has no XFixes\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) {
        std::fprintf(stderr, "x_cursor_state: no cursor image\n");
        return 1;
    }
    bool shown = false;
    const unsigned long count = static_cast<unsigned long>(image->width) * image->height;
    for (unsigned long i = 0; i < count && !shown; ++i) shown = (image->pixels[i] >> 24) != 0;
    std::printf("cursor %s %d %d\n", shown ? "shown" : "hidden", image->width, image->height);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
