// The real standalone program under synthesized X events (XTest), as a person would use it:
// started with a fresh home folder and a null audio device, its window found by process id,
// clicked, dragged and photographed from the display, and closed as a window manager's close
// button does.
//
// The display is the bare test server: the fixture itself keeps the window-manager atoms alive
// (a server forgets them when its last client leaves) so that the program offers the close
// protocol and tells its process id.
#pragma once

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "probes.h"
#include "products/x11_window_pid.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>


namespace zorna_x11 {


inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The viewable top-level windows of the process, bottom to top.
inline std::vector<std::pair<Window, XWindowAttributes>> processWindows(Display* d, Atom pidAtom, long pid) {
    std::vector<std::pair<Window, XWindowAttributes>> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (x11_window_pid(d, children[i], pidAtom) == pid && XGetWindowAttributes(d, children[i], &a) &&
                a.map_state == IsViewable)
                found.emplace_back(children[i], a);
        }
        if (children != nullptr) XFree(children);
    }
    return found;
}

// The largest viewable top-level window of the process (its main window, not a menu).
inline Window findWindow(Display* d, Atom pidAtom, long pid) {
    Window best = 0;
    long bestArea = 0;
    for (auto const& [w, a] : processWindows(d, pidAtom, pid)) {
        if (long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = w;
        }
    }
    return best;
}

class Standalone : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no display: run the tests under tools/test.sh";
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        // What a window manager would have created.
        for (const char* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PID", "_NET_WM_PING", "WM_TAKE_FOCUS",
                                 "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS"})
            XInternAtom(display, atom, False);
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        parkPointer();

        char folder[] = "/tmp/zorna-standalone-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        home = juce::File(folder);
        const juce::String asound =
            "pcm.!default { type asym playback.pcm { type plug slave.pcm \"null\" } capture.pcm { type plug "
            "slave.pcm \"null\" } }\n";
        ASSERT_TRUE(home.getChildFile(".asoundrc").replaceWithText(asound));
        // The pictures are drawn by the software renderer (OpenGL is tried by the host test),
        // without live feedback: the engine's modulators run on, and a picture taken at any
        // moment would catch them wherever they are. The first start's settings dialog is
        // taken as shown already (a test of the first start removes the key).
        const juce::File settings = home.getChildFile(".config/Zorna Q/ZornaQ.xml");
        ASSERT_TRUE(settings.getParentDirectory().createDirectory());
        ASSERT_TRUE(settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                             "  <VALUE name=\"UseSoftwareRenderer\" val=\"1\"/>\n"
                                             "  <VALUE name=\"FeedbackSpeed\" val=\"2\"/>\n"
                                             "  <VALUE name=\"DidFirstRun\" val=\"1\"/>\n</PROPERTIES>\n"));
    }

    void TearDown() override {
        stop();
        if (display != nullptr) XCloseDisplay(display);
        home.deleteRecursively();
    }

    void start() {
        const std::string program = ZORNA_STANDALONE_PROGRAM;
        const std::string homePath = home.getFullPathName().toStdString();
        const std::string log = homePath + "/program.log";
        pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", homePath.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            if (FILE* f = std::freopen(log.c_str(), "a", stdout)) (void)f;
            if (FILE* f = std::freopen(log.c_str(), "a", stderr)) (void)f;
            ::execl(program.c_str(), program.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 200 && window == 0; ++i) {
            sleepMs(100);
            window = findWindow(display, pidAtom, pid);
        }
        ASSERT_NE(window, 0u) << "no window appeared";
        // The first layout, the bank and the patch shown, and the framework's start-up badge
        // gone (it shows for two seconds, then fades out for two).
        sleepMs(5000);
    }

    // Asks the window to close as a window manager's close button does; true when the
    // program quit cleanly.
    bool close() {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                window = 0;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            sleepMs(100);
        }
        return false;
    }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
        window = 0;
    }

    XWindowAttributes geometry() {
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        return a;
    }

    // The editor's top-left in root coordinates: the editor fills the window's content below
    // its title bar, centred between equal borders.
    juce::Point<int> editorOrigin(int editorWidth, int editorHeight) {
        const auto a = geometry();
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
        const int border = (a.width - editorWidth) / 2;
        return {rx + border, ry + a.height - border - editorHeight};
    }

    // A key pressed and released, with `modifier` (0 for none) held around it.
    void pressKey(KeySym sym, KeySym modifier, int settleMs) {
        const KeyCode held = modifier != 0 ? XKeysymToKeycode(display, modifier) : 0;
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (held != 0) XTestFakeKeyEvent(display, held, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (held != 0) XTestFakeKeyEvent(display, held, False, CurrentTime);
        XFlush(display);
        sleepMs(settleMs);
    }

    void parkPointer() {
        XTestFakeMotionEvent(display, DefaultScreen(display), DisplayWidth(display, DefaultScreen(display)) - 1,
                             DisplayHeight(display, DefaultScreen(display)) - 1, CurrentTime);
        XFlush(display);
    }

    // A left click at a point of the editor (root coordinates from the editor's origin).
    void click(juce::Point<int> at) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
        XFlush(display);
        sleepMs(150);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        sleepMs(80);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        sleepMs(150);
        parkPointer();
        sleepMs(600);  // the deliveries and refreshes the click causes, and the help line's repaint
    }

    void drag(juce::Point<int> from, juce::Point<int> to) {
        XTestFakeMotionEvent(display, DefaultScreen(display), from.x, from.y, CurrentTime);
        XFlush(display);
        sleepMs(150);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        sleepMs(100);
        for (int i = 1; i <= 10; ++i) {
            XTestFakeMotionEvent(display, DefaultScreen(display), from.x + (to.x - from.x) * i / 10,
                                 from.y + (to.y - from.y) * i / 10, CurrentTime);
            XFlush(display);
            sleepMs(40);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        sleepMs(100);
        parkPointer();
        sleepMs(800);
    }

    // What the display shows of a rectangle in root coordinates.
    juce::Image grab(juce::Rectangle<int> r) {
        XImage* x = XGetImage(display, DefaultRootWindow(display), r.getX(), r.getY(), unsigned(r.getWidth()),
                              unsigned(r.getHeight()), AllPlanes, ZPixmap);
        if (x == nullptr) return {};
        juce::Image image(juce::Image::RGB, r.getWidth(), r.getHeight(), false);
        for (int y = 0; y < r.getHeight(); ++y)
            for (int i = 0; i < r.getWidth(); ++i) {
                const unsigned long p = XGetPixel(x, i, y);
                image.setPixelAt(i, y, juce::Colour(juce::uint8(p >> 16), juce::uint8(p >> 8), juce::uint8(p)));
            }
        XDestroyImage(x);
        return image;
    }

    Display* display = nullptr;
    Atom pidAtom = 0;
    juce::File home;
    pid_t pid = -1;
    Window window = 0;
};

}  // namespace zorna_x11
