// Echo effects: "Delay" and "Delay (sync)" on one bus between a send stage and a dry/wet
// stage, and the two ping-pong delays, which take both buses and bounce the echoes between
// them. The synced types measure the length of a note division from the MIDI clock.
//
// Delay, Delay (sync): 1 bus, 2 send, 3 dry/wet, 4 time (seconds, or a division), 5
// feedback, 6 damping. Ping-pong types: 1 send, 2 dry/wet, 3 bus balance, 4 time (seconds,
// or a division), 5 feedback, 6 damping.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_delay.h"
#include "engine/kernels/dsp_fx_slot.h"

// Clock ticks (24 a quarter note) of the divisions of the `time_sync` list, "4/1" to "1/32T".
inline constexpr unsigned SYNTH_DSP_FX_SYNC_DIVISIONS = 14;
inline constexpr int32_t synth_dsp_fx_sync_ticks[SYNTH_DSP_FX_SYNC_DIVISIONS] = {384, 288, 192, 96, 48, 32, 24,
                                                                                  16,  12,  8,   6,  4,  3,  2};

// The length of a note division in ms, measured by counting the blocks (1 ms each) between
// the moments the clock has moved on by the division's ticks. The first such moment after
// construction, and the first after the clock went back (a transport restart), only takes
// the reference: the blocks counted before it do not belong to a division.
struct synth_dsp_fx_tempo_meter {
    int32_t last_tick = 0;
    uint32_t counter = 0;
    bool referenced = false;

    // At the start of a block: returns true and the measured length in blocks when a
    // division has just been measured. `division` is the raw time byte; one above the list
    // measures nothing.
    bool measure(uint32_t clock_ticks, unsigned division, uint32_t& blocks);
    // At the end of a block.
    void count() { ++counter; }
};

class synth_dsp_fx_delay final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { delay.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_delay delay;
    dsp_fx_slot slot;
};

class synth_dsp_fx_delay_sync final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { delay.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_delay delay;
    dsp_fx_slot slot;
    synth_dsp_fx_tempo_meter meter;
    float delay_time = 0.5f;     // seconds
    uint32_t delay_blocks = 500;  // the same in blocks, before the 1-second limit
};

// The part the two ping-pong types share: the balanced sends, the lines and the mixes.
struct synth_dsp_fx_pingpong_core {
    float main_mix = 0.0f, aux_mix = 0.0f;
    float main_send = 0.0f, aux_send = 0.0f;
    dsp_delay_pingpong delay;

    void process(synth_dsp_fx_process_param_t& param, float time_seconds);
};

class synth_dsp_fx_pingpong_delay final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { core.delay.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    synth_dsp_fx_pingpong_core core;
};

class synth_dsp_fx_pingpong_delay_sync final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { core.delay.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    synth_dsp_fx_pingpong_core core;
    synth_dsp_fx_tempo_meter meter;
    float delay_time = 0.5f;  // seconds
};

static_assert(DSP_DELAY_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
static_assert(2 * DSP_DELAY_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
