#include "engine/oscillators/synth_dsp_osc.h"

#include "engine/oscillators/synth_dsp_osc_basic.h"
#include "engine/oscillators/synth_dsp_osc_meow.h"
#include "engine/oscillators/synth_dsp_osc_va.h"
#include "engine/oscillators/synth_dsp_osc_wind.h"

#include <new>

namespace {

template <class T>
synth_dsp_osc* make(unsigned char* object, unsigned char* data) {
    static_assert(sizeof(T) <= SYNTH_DSP_OSC_OBJECT_SIZE, "oscillator does not fit its slot");
    static_assert(alignof(T) <= SYNTH_DSP_OSC_OBJECT_ALIGN, "oscillator needs more alignment than its slot has");
    synth_dsp_osc* osc = new (object) T();
    osc->setup(data);
    return osc;
}

}  // namespace

synth_dsp_osc* synth_dsp_make_osc(metapatch_type_osc_type_t type, unsigned char* object, unsigned char* data) {
    switch (type) {
        case METAPATCH_OSC_SINE: return make<synth_dsp_osc_sine>(object, data);
        case METAPATCH_OSC_TRIANGLE: return make<synth_dsp_osc_triangle>(object, data);
        case METAPATCH_OSC_SQUARE: return make<synth_dsp_osc_square>(object, data);
        case METAPATCH_OSC_SAWTOOTH: return make<synth_dsp_osc_sawtooth>(object, data);
        case METAPATCH_OSC_VA: return make<synth_dsp_osc_va>(object, data);
        case METAPATCH_OSC_MEOW: return make<synth_dsp_osc_meow>(object, data);
        case METAPATCH_OSC_BRASS: return make<synth_dsp_osc_brass>(object, data);
        case METAPATCH_OSC_BASS_BRASS: return make<synth_dsp_osc_bass_brass>(object, data);
        case METAPATCH_OSC_FLUTE: return make<synth_dsp_osc_flute>(object, data);
        case METAPATCH_OSC_POCKETSAX: return make<synth_dsp_osc_pocketsax>(object, data);
        case METAPATCH_OSC_CYLYSAX: return make<synth_dsp_osc_cylysax>(object, data);

        // Oscillator types whose modules are not in this build yet: the slot stays silent,
        // exactly as for no module.
        case METAPATCH_OSC_BOW:
        case METAPATCH_OSC_WIND:
        case METAPATCH_OSC_STRIKE:
        case METAPATCH_OSC_NOISE:
        case METAPATCH_OSC_VEMOR_NOIS:
        case METAPATCH_OSC_VEMOR_TWNQ:
        case METAPATCH_OSC_VEMOR_CLKN:
        case METAPATCH_OSC_VEMOR_CLOU:
        case METAPATCH_OSC_VEMOR_PRTC:
        case METAPATCH_OSC_VEMOR_QPSK:
        case METAPATCH_OSC_VEMOR_TOY:
        case METAPATCH_OSC_CORROBOREE:
        case METAPATCH_OSC_MODAL_RESONATOR:
        case METAPATCH_OSC_STRING_RESONATOR:
        case METAPATCH_OSC_VENTRIK:
        case METAPATCH_OSC_VEMOR_PLUK:
        case METAPATCH_OSC_VEMOR_BOWD:
        case METAPATCH_OSC_VEMOR_BLOW:
        case METAPATCH_OSC_VEMOR_FLUT:
        case METAPATCH_OSC_TONEWHEEL_ORGAN:
        case METAPATCH_OSC_MELODICA:
        case METAPATCH_OSC_BAGPIPE:
        case METAPATCH_OSC_ELECTROFUSE:
        case METAPATCH_OSC_VEMOR_BELL:
        case METAPATCH_OSC_VEMOR_DRUM:
        case METAPATCH_OSC_VEMOR_KICK:
        case METAPATCH_OSC_VEMOR_CYMB:
        case METAPATCH_OSC_VEMOR_SNAR:
        case METAPATCH_OSC_VEMOR_SUB:
        case METAPATCH_OSC_VEMOR_CSAW:
        case METAPATCH_OSC_VEMOR_MORPH:
        case METAPATCH_OSC_VEMOR_SAWSQR:
        case METAPATCH_OSC_VEMOR_FOLD:
        case METAPATCH_OSC_VEMOR_SYNC:
        case METAPATCH_OSC_VEMOR_X3:
        case METAPATCH_OSC_VEMOR_SAWSWARM:
        case METAPATCH_OSC_VEMOR_SAWCOMB:
        case METAPATCH_OSC_VEMOR_BUZZ:
        case METAPATCH_OSC_VEMOR_VOSM:
        case METAPATCH_OSC_VEMOR_VOWL:
        case METAPATCH_OSC_VEMOR_VFOF:
        case METAPATCH_OSC_VEMOR_HARM:
        case METAPATCH_OSC_VEMOR_FM:
        case METAPATCH_OSC_VEMOR_ZPDF:
        case METAPATCH_OSC_VEMOR_WTBL:
        case METAPATCH_OSC_VEMOR_WMAP:
        case METAPATCH_OSC_VEMOR_WLIN:
        case METAPATCH_OSC_VEMOR_WTX4:
            return nullptr;

        // No module, and the replicant, which the engine resolves to an earlier slot's type.
        case METAPATCH_OSC_NONE:
        case METAPATCH_OSC_REPLICANT:
            return nullptr;
    }
    // 61..255: not an oscillator type.
    return nullptr;
}

float synth_dsp_osc_note(const synth_dsp_osc_process_param_t& param) {
    const unsigned char* rec = synth_dsp_osc_pitch_record(param);
    // A mapped or out-of-range pitch source plays from "Fixed".
    unsigned source = rec[1];
    if (source >= SYNTH_DSP_OSC_PITCH_SOURCE_COUNT) source = 0;
    const float semitone = synth_dsp_osc_param(param, rec, 2);
    const float fine = synth_dsp_osc_param(param, rec, 3);
    const float fine_term = fine < 127.0f ? fine * 0.015625f - 1.0f : 1.0f;
    float note = param.pitch_sources[source] + -64.0f + semitone + fine_term;
    if (!(note > 1.0f)) note = 1.0f;  // also a NaN pitch
    if (note >= 127.0f) note = 127.0f;
    return note;
}

uint32_t dsp_braids_phase_increment(int32_t pitch) {
    if (pitch < 0) pitch = 0;
    if (pitch > 16383) pitch = 16383;
    const uint32_t p = uint32_t(pitch);
    // Octaves below the table's top octave, and the position within that octave.
    const uint32_t octaves = (16383u - p) / 1536u;
    const uint32_t r = p + 1536u * octaves - 14848u;
    const uint32_t i = r >> 4;
    const uint32_t a = lut_phase_increments[i];
    const uint32_t b = lut_phase_increments[i + 1];
    const uint32_t v = a + (((b - a) * (p & 15u)) >> 4);
    return v >> (octaves + 1u);
}

bool synth_dsp_osc_trigger(const synth_dsp_osc_process_param_t& param, unsigned index) {
    if (param.gate_rising) return true;
    const unsigned source = param.record[index];
    return source < SYNTH_DSP_OSC_TRIGGER_COUNT && param.trigger_flags[source] != 0;
}
