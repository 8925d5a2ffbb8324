// Test entry point: denormals are flushed as on the audio thread, and the random pool is
// made deterministic so that every run renders the same audio.
#include <gtest/gtest.h>

#include "patch/dsp_random_testing.h"

#include <xmmintrin.h>

int main(int argc, char** argv) {
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
    dsp_random_test_deterministic(12345);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
