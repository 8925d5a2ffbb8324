// Four-pole ladder low-pass in zero-delay-feedback (trapezoidal) form, with resonance,
// input-gain compensation and an optional soft saturation of the stage input. From the
// stage outputs it offers four low-pass, four high-pass, two band-pass, a notch and a
// phaser response. One sample per call.
#pragma once

struct dsp_filter_ladder_multimode {
    float s1 = 0, lp1_ = 0, s2 = 0, lp2_ = 0, s3 = 0, lp3_ = 0, s4 = 0, lp4_ = 0;
    float x = 0;     // stage input of the last sample (after feedback and saturation)
    float k = 0;     // resonance gain 0 .. 4.01
    float c1 = 0;    // 1 / (1 + t), t = tan(pi/2 x cutoff)
    float G = 0;     // 1 - c1
    float norm = 0;  // 1 / (1 + k G^4)

    // Sets k, c1, G and norm from a cutoff in units of the Nyquist frequency (0..1; 1 and
    // above open the filter fully) and a resonance 0..1.
    void set_coefficients(float cutoff, float resonance);

    // One sample; returns the 4-pole low-pass output.
    float process(float in, bool saturate) {
        const float S = ((s1 * G + s2) * G + s3) * G + s4;
        float u = ((1.0f + 0.5f * k) * in - k * c1 * S) * norm;
        if (saturate) {
            if (!(u >= -3.0f))
                u = -1.0f;
            else if (u > 3.0f)
                u = 1.0f;
            else
                u = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
        }
        x = u;
        float v = (u - s1) * G;
        lp1_ = s1 + v;
        s1 = lp1_ + v;
        v = (lp1_ - s2) * G;
        lp2_ = s2 + v;
        s2 = lp2_ + v;
        v = (lp2_ - s3) * G;
        lp3_ = s3 + v;
        s3 = lp3_ + v;
        v = (lp3_ - s4) * G;
        lp4_ = s4 + v;
        s4 = lp4_ + v;
        return lp4_;
    }

    float lp1() const { return lp1_; }
    float lp2() const { return lp2_; }
    float lp3() const { return lp3_; }
    float lp4() const { return lp4_; }
    float hp1() const { return x - lp1_; }
    float hp2() const { return x - 2.0f * lp1_ + lp2_; }
    float hp3() const { return x - 3.0f * lp1_ + 3.0f * lp2_ - lp3_; }
    float hp4() const { return x - 4.0f * lp1_ + 6.0f * lp2_ - 4.0f * lp3_ + lp4_; }
    float bp1() const { return 2.0f * (lp1_ - lp2_); }
    float bp2() const { return 4.0f * lp2_ - 8.0f * lp3_ + 4.0f * lp4_; }
    float notch() const { return x - 2.0f * lp1_ + 2.0f * lp2_; }
    float phaser() const { return x - 8.0f * lp1_ + 24.0f * lp2_ - 32.0f * lp3_ + 16.0f * lp4_; }

    // Response by mode: 0..3 lp1..lp4, 4..7 hp1..hp4, 8 bp1, 9 bp2, 10 notch, 11 phaser;
    // any other mode reads the 4-pole low-pass.
    float tap(unsigned mode) const;
};

// c1 of the coefficient rule for a cutoff in units of the Nyquist frequency: an odd
// polynomial approximation of 1 / (1 + tan(pi/2 x cutoff)) accurate on both halves of the
// range; 0 from cutoff 1 on.
float dsp_filter_ladder_c1(float cutoff);
