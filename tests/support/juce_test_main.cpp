// Entry point of the test programs that hold the processor: as the core tests, plus the
// framework's message manager, which timers and change messages need.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "patch/dsp_random_testing.h"

#include <xmmintrin.h>

int main(int argc, char** argv) {
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
    dsp_random_test_deterministic(12345);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
