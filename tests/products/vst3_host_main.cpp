// The console VST3 host's start: the plug-in's settings in a fresh folder of the test's own,
// the framework's GUI initialised, and X errors reported instead of ending the process.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/x11_error_report.h"

#include <X11/Xlib.h>
#include <cstdlib>

int main(int argc, char** argv) {
    // The plug-in's settings live in a fresh folder of the test's own.
    char configHome[] = "/tmp/zorna-host-test-XXXXXX";
    if (::mkdtemp(configHome) != nullptr) ::setenv("XDG_CONFIG_HOME", configHome, 1);
    juce::ScopedJuceInitialiser_GUI juce;
    // Opens the framework's display connection, so that the handler replaces its own.
    (void)juce::Desktop::getInstance().getDisplays();
    XSetErrorHandler(zorna_report_x_error);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File(juce::String::fromUTF8(configHome)).deleteRecursively();
    return result;
}
