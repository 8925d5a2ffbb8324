/*
 * Squares three filter bands, holds each one's peaks and smooths them at two speeds, for the level
 * and for the timbre.
 */
#include "engine/kernels/dsp_envelope_follower.h"

#include <cmath>

namespace {

// s1 and s2 are advanced last, since hp, bp and lp need their old values.
void run_filter(dsp_envelope_follower::band_filter_t& f, float in) {
    f.hp = (in - (f.r_g * f.s1 + f.s2)) * f.h;
    f.bp = f.s1 + f.g * f.hp;
    f.lp = f.s2 + f.g * f.bp;
    f.notch = in - f.r * f.bp;
    f.s1 = f.bp + f.g * f.hp;
    f.s2 = f.lp + f.g * f.bp;
}

}  // namespace

float dsp_envelope_follower::process_with_timbre(float in, float rise, float fall, float* timbre) {
    run_filter(a, in);
    run_filter(b, in);
    const float power[3] = {a.lp * a.lp, b.lp * b.lp, b.hp * b.hp};
    for (int i = 0; i < 3; ++i) {
        const float p = power[i];
        float& q2 = history[i][0];
        float& q1 = history[i][1];
        float& held = peak[i];
        if (q2 < q1 && q1 < p && p > held) held = p;
        float value;
        if (q2 > q1 || q1 < p) {
            value = held;
        } else {
            // The one place held can fall: powers 1, 4, 2 set it to 4, and a flat run 0, 0, 0
            // releases it to 0.
            held = q1;  // q1 is a local maximum
            value = q1;
        }
        q2 = q1;
        q1 = p;
        const float c = smoothed[i] < value ? rise : fall;
        smoothed[i] = (smoothed[i] - value) * c + value;
        slow[i] = (slow[i] - value) * 0.99928045f + value;
    }
    // The 1 keeps silence at 0 instead of 0 / 0.
    if (timbre != nullptr) *timbre = (2.0f * slow[2] + slow[1]) / (slow[2] + slow[0] + 1.0f + slow[1]);
    return std::sqrt(smoothed[0] + smoothed[1] + smoothed[2]);
}
