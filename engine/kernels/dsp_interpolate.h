// Reading between the samples of a delay line or table: the 4-point cubic (Catmull-Rom)
// interpolation that every fractional delay read of the engine shares.
#pragma once

// Value at fraction t (0..1) between y0 and y1, with ym1 the sample before y0 and y2 the
// sample after y1. Passes through y0 at t = 0 and y1 at t = 1, with the slopes of the
// neighbouring chords, so a steadily moving read position gives a smooth signal.
inline float dsp_interpolate_cubic(float ym1, float y0, float y1, float y2, float t) {
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}
