// The signal the voices put on their outputs for listening and for the scope.
#pragma once

#include <cstdint>

// 0-2 oscillator slots, 3-7 effect slots, 8 Main bus, 9 Aux bus, 10 reverb; 11 and every
// value above it mean none (the normal output).
enum synth_dsp_monitor_point_t : int32_t {
    SYNTH_DSP_MONITOR_OSC1 = 0,
    SYNTH_DSP_MONITOR_OSC2 = 1,
    SYNTH_DSP_MONITOR_OSC3 = 2,
    SYNTH_DSP_MONITOR_FX1 = 3,
    SYNTH_DSP_MONITOR_FX2 = 4,
    SYNTH_DSP_MONITOR_FX3 = 5,
    SYNTH_DSP_MONITOR_FX4 = 6,
    SYNTH_DSP_MONITOR_FX5 = 7,
    SYNTH_DSP_MONITOR_MAIN = 8,
    SYNTH_DSP_MONITOR_AUX = 9,
    SYNTH_DSP_MONITOR_REVERB = 10,
    SYNTH_DSP_MONITOR_NONE = 11,
};
