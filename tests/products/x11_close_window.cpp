// Finds the mapped top-level window of a process on the X display and, on request, asks it to
// close the way a window manager's close button does (WM_DELETE_WINDOW).
//
//   x11_close_window atoms <seconds>         creates the window-manager atoms and keeps them
//                                            (see below) until killed or the time is up
//   x11_close_window wait <pid> <seconds>    exit 0 once the process has a mapped window
//   x11_close_window close <pid>             exit 0 once the close request was sent
//
// A program only offers the close protocol when the server already knows its atoms, which a
// desktop's window manager creates; a bare test server has none, and forgets atoms whenever its
// last client leaves, so "atoms" stays connected like a window manager.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x11_window_pid.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Depth-first search below `w` for a viewable window that belongs to `pid`.
Window find_window(Display* d, Window w, Atom pidAtom, long pid) {
    XWindowAttributes attributes;
    if (x11_window_pid(d, w, pidAtom) == pid && XGetWindowAttributes(d, w, &attributes) &&
        attributes.map_state == IsViewable)
        return w;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) found = find_window(d, children[i], pidAtom, pid);
        if (children != nullptr) XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "atoms") {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return 2;
        XInternAtom(d, "WM_PROTOCOLS", False);
        XInternAtom(d, "WM_DELETE_WINDOW", False);
        XInternAtom(d, "WM_TAKE_FOCUS", False);
        XInternAtom(d, "_NET_WM_PING", False);
        XSync(d, False);
        std::printf("ready\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(argv[2], nullptr)));
        XCloseDisplay(d);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s atoms | wait <pid> <seconds> | close <pid>\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    const long pid = std::strtol(argv[2], nullptr, 10);
    const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 5.0;

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Window w = 0;
    while ((w = find_window(d, DefaultRootWindow(d), pidAtom, pid)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (w == 0) {
        std::fprintf(stderr, "no window of process %ld\n", pid);
        XCloseDisplay(d);
        return 1;
    }
    if (command == "close") {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    std::printf("0x%lx\n", (unsigned long)w);
    XCloseDisplay(d);
    return 0;
}
