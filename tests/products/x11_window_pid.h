// The process that a top-level X window belongs to, as the program told it (_NET_WM_PID).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The process id, or -1 when the window tells none.
inline long x11_window_pid(Display* d, Window w, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = (long)*reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}
