// Entry point of the editor tests: the framework's GUI initialiser on the test display, the
// editor's look-and-feel as the default (fonts are resolved through the default
// look-and-feel), and an X error handler that reports and carries on: a bare virtual display
// gives a console program none, and the default one ends the process on the first error.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_look_and_feel.h"
#include "patch/dsp_random_testing.h"
#include "support/x11_error_report.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <xmmintrin.h>

namespace {

// The test display's pointer sits where no test window reaches, so that only injected events
// move the framework's mouse.
void parkPointer() {
    if (Display* d = XOpenDisplay(nullptr)) {
        const Window root = DefaultRootWindow(d);
        XWarpPointer(d, None, root, 0, 0, 0, 0, DisplayWidth(d, DefaultScreen(d)) - 1,
                     DisplayHeight(d, DefaultScreen(d)) - 1);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The editor window reads and writes the settings file: the tests keep theirs in a fresh
    // folder of their own, never the user's.
    char configHome[] = "/tmp/zorna-editor-test-XXXXXX";
    if (::mkdtemp(configHome) != nullptr) ::setenv("XDG_CONFIG_HOME", configHome, 1);
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
    dsp_random_test_deterministic(12345);
    parkPointer();
    juce::ScopedJuceInitialiser_GUI juce;
    // Opens the framework's display connection, so that the handler below replaces its own.
    (void)juce::Desktop::getInstance().getDisplays();
    XSetErrorHandler(zorna_report_x_error);
    auto lookAndFeel = MakeKULLookAndFeel({});
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    juce::Typeface::clearTypefaceCache();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    juce::File(juce::String::fromUTF8(configHome)).deleteRecursively();
    return result;
}
