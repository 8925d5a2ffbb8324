// Level and timbre detector: two state-variable filters split the signal into a low band
// (filter A's low-pass), a mid band (filter B's low-pass) and a high band (filter B's
// high-pass); a peak tracker per band feeds a rise/fall smoother (the level) and a slow
// smoother (the timbre ratio). One sample per call.
#pragma once

struct dsp_envelope_follower {
    // One trapezoidal state-variable filter: g = tan(pi fc / 48000), r = 2R (damping),
    // r_g = r + g, h = 1 / (1 + r g + g^2). The owner sets g, h, r_g and r.
    struct band_filter_t {
        float s1, s2, g, h, r_g, r;
        float lp, hp, bp, notch;
    };
    band_filter_t a{};
    band_filter_t b{};
    // Per band: the power two samples ago and the previous one, then the held peaks, the
    // rise/fall-smoothed powers and the slowly smoothed powers.
    float history[3][2]{};
    float peak[3]{};
    float smoothed[3]{};
    float slow[3]{};

    // One sample: returns the level, sqrt of the summed band powers after the rise/fall
    // smoothing (`rise` and `fall` are one-pole coefficients), and writes the timbre ratio
    // (2 high + mid) / (high + low + 1 + mid) of the slow powers to *timbre unless it is null.
    float process_with_timbre(float in, float rise, float fall, float* timbre);
};
