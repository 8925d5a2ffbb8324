/*
 * Computes the ladder's coefficients, which leave the filter state alone, and picks a response
 * from the last sample's stage outputs.
 */
#include "engine/kernels/dsp_filter_ladder_multimode.h"

float dsp_filter_ladder_c1(float cutoff) {
    if (!(cutoff >= 0.0f)) cutoff = 0.0f;
    if (cutoff >= 1.0f) return 0.0f;
    const float a = cutoff * 1.5707964f;
    if (cutoff < 0.5f) {
        const float a2 = a * a;
        return 1.0f / (1.0f + a + 0.31755f * a2 * a + 0.2033f * a2 * a2 * a);
    }
    // Uses tan(pi/2 - b) = 1 / tan(b), so the polynomial stays below pi/4; at cutoff 0.5 both
    // branches give about 0.5.
    const float b = 1.5707964f - a;
    const float b2 = b * b;
    return 1.0f - 1.0f / (1.0f + b + 0.31755f * b2 * b + 0.2033f * b2 * b2 * b);
}

void dsp_filter_ladder_multimode::set_coefficients(float cutoff, float resonance) {
    // The negated test also turns NaN into 0; with k never negative, the divisor of norm is at
    // least 1.
    if (!(resonance >= 0.0f)) resonance = 0.0f;
    if (resonance > 1.0f) resonance = 1.0f;
    k = 4.01f * resonance;
    c1 = dsp_filter_ladder_c1(cutoff);
    G = 1.0f - c1;
    const float g2 = G * G;
    norm = 1.0f / (1.0f + k * g2 * g2);
}

// Call after process: it reads what that sample left.
float dsp_filter_ladder_multimode::tap(unsigned mode) const {
    switch (mode) {
        case 0: return lp1();
        case 1: return lp2();
        case 2: return lp3();
        case 3: return lp4();
        case 4: return hp1();
        case 5: return hp2();
        case 6: return hp3();
        case 7: return hp4();
        case 8: return bp1();
        case 9: return bp2();
        case 10: return notch();
        case 11: return phaser();
        default: return lp4();
    }
}
