// A bare test display lacks the window manager's properties, which gives X errors that a
// desktop never shows; the default handler ends the process on the first. This one reports
// the first few and carries on. Install it after the framework has opened its display
// connection, so that it replaces the framework's handler.
#pragma once

#include <X11/Xlib.h>

#include <cstdio>

inline int zorna_report_x_error(Display*, XErrorEvent* e) {
    static int reported = 0;
    if (reported < 3) {
        ++reported;
        std::fprintf(stderr, "X error %d (request %d) ignored\n", int(e->error_code), int(e->request_code));
    }
    return 0;
}
