// Captures what the X server shows of a program's window, from outside that
// program:
//
//   x_window_capture --shot TEXT=SHOT.png [--shot ...] [--done FILE] -- PROGRAM ARGS...
//
// Runs PROGRAM with its standard output on a pipe and copies that output to
// its own. When a line holding TEXT arrives, it finds the program's viewable
// window (by its _NET_WM_PID), reads the window's rectangle back from the
// root window (what the screen shows there, not what the program drew into a
// buffer) and writes it as an RGBA PNG. Each shot is taken once, in the order
// its line arrives. Once every shot is taken it creates FILE, so that the
// program may end, and it waits for the program.
// Exit status: the program's, or 90 and up when a capture failed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Fail(int code, const char* what) {
    std::fprintf(stderr, "x_window_capture: %s\n", what);
    return code;
}

unsigned long WindowPid(Display* display, Window window) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

// The viewable window of the process, searched depth first from `under`.
Window FindWindow(Display* display, Window under, pid_t pid) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        if (WindowPid(display, children[i]) == static_cast<unsigned long>(pid)) found = children[i];
        else found = FindWindow(display, children[i], pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / max);
}

int Capture(pid_t pid, const char* out) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return Fail(90, "cannot open the display");
    const Window root = DefaultRootWindow(display);
    // The window is mapped before the program draws into it.
    const Window window = FindWindow(display, root, pid);
    if (window == 0) {
        XCloseDisplay(display);
        return Fail(91, "the program has no viewable window");
    }
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        XCloseDisplay(display);
        return Fail(92, "XGetImage failed");
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 4);
    for (int row = 0; row < a.height; ++row) {
        for (int col = 0; col < a.width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            uint8_t* d = &rgba[(static_cast<size_t>(row) * static_cast<size_t>(a.width) + static_cast<size_t>(col)) * 4];
            d[0] = static_cast<uint8_t>(Channel(p, image->red_mask));
            d[1] = static_cast<uint8_t>(Channel(p, image->green_mask));
            d[2] = static_cast<uint8_t>(Channel(p, image->blue_mask));
            d[3] = 255;
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(a.width);
    png.height = static_cast<png_uint_32>(a.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, out, 0, rgba.data(), 0, nullptr)) return Fail(93, "cannot write the PNG");
    return 0;
}

}  // namespace

struct Shot {
    std::string text;
    std::string file;
    bool taken = false;
};

int main(int argc, char** argv) {
    std::vector<Shot> shots;
    const char* done = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc) return Fail(94, "an option lacks its value");
        if (std::strcmp(argv[i], "--shot") == 0) {
            const std::string spec = argv[++i];
            const size_t eq = spec.find('=');
            if (eq == std::string::npos || eq == 0) return Fail(94, "--shot takes TEXT=FILE");
            shots.push_back(Shot{spec.substr(0, eq), spec.substr(eq + 1)});
        } else if (std::strcmp(argv[i], "--done") == 0) {
            done = argv[++i];
        } else {
            return Fail(94, "unknown option");
        }
    }
    if (shots.empty() || i >= argc)
        return Fail(94, "usage: x_window_capture --shot TEXT=FILE [--shot ...] [--done FILE] -- PROGRAM ARGS...");

    int fds[2];
    if (pipe(fds) != 0) return Fail(95, "pipe failed");
    const pid_t pid = fork();
    if (pid < 0) return Fail(95, "fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[i], argv + i);
        std::perror("x_window_capture: exec");
        _exit(127);
    }
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    int failed = 0;
    size_t taken = 0;
    std::string line;
    char buffer[4096];
    // Blocks on the program's output: each shot is taken as soon as its line
    // has been written.
    while (std::fgets(buffer, sizeof buffer, from) != nullptr) {
        std::fputs(buffer, stdout);
        std::fflush(stdout);
        line += buffer;
        if (line.back() != '\n') continue;
        for (Shot& shot : shots) {
            if (shot.taken || line.find(shot.text) == std::string::npos) continue;
            shot.taken = true;
            ++taken;
            if (const int result = Capture(pid, shot.file.c_str()); result != 0 && failed == 0) failed = result;
            if (taken == shots.size() && done != nullptr) {
                if (FILE* f = std::fopen(done, "w")) std::fclose(f);
            }
        }
        line.clear();
    }
    std::fclose(from);
    int status = 0;
    waitpid(pid, &status, 0);
    if (failed != 0) return failed;
    if (taken < shots.size()) return Fail(96, "the program ended before every shot was taken");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
