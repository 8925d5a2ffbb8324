/*
 * Turns a slot's type value into a live oscillator inside the slot's own memory, and decodes the
 * note, phase increment and trigger that oscillators need for a block. Building is strictly
 * ordered: construct, then setup, and only then may process be called. The decoding functions keep
 * no state and depend only on their arguments and constant tables, so an oscillator may call them
 * in whatever order it likes. Numeric record bytes with bit 7 set are resolved through the
 * modulation table, while pitch source and trigger bytes are read raw, so a mapped one falls
 * outside their ranges.
 */
#include "engine/oscillators/synth_dsp_osc.h"

#include "engine/oscillators/synth_dsp_osc_bagpipe.h"
#include "engine/oscillators/synth_dsp_osc_basic.h"
#include "engine/oscillators/synth_dsp_osc_corroboree.h"
#include "engine/oscillators/synth_dsp_osc_electrofuse.h"
#include "engine/oscillators/synth_dsp_osc_exciter.h"
#include "engine/oscillators/synth_dsp_osc_melodica.h"
#include "engine/oscillators/synth_dsp_osc_meow.h"
#include "engine/oscillators/synth_dsp_osc_noise.h"
#include "engine/oscillators/synth_dsp_osc_percussion.h"
#include "engine/oscillators/synth_dsp_osc_resonator.h"
#include "engine/oscillators/synth_dsp_osc_tonewheel_organ.h"
#include "engine/oscillators/synth_dsp_osc_va.h"
#include "engine/oscillators/synth_dsp_osc_ventrik.h"
#include "engine/oscillators/synth_dsp_osc_vemor_shapes.h"
#include "engine/oscillators/synth_dsp_osc_vemor_swarm.h"
#include "engine/oscillators/synth_dsp_osc_vemor_physical.h"
#include "engine/oscillators/synth_dsp_osc_wind.h"
#include "engine/oscillators/synth_dsp_osc_vemor_digital.h"
#include "engine/oscillators/synth_dsp_osc_vemor_fm.h"
#include "engine/oscillators/synth_dsp_osc_vemor_wavetable.h"

#include <new>

namespace {

// Placement new allocates nothing and does not destroy an object already living at this address,
// so the caller must have run the previous oscillator's destructor first. The result must be ended
// through the virtual destructor, not with delete.
template <class T>
synth_dsp_osc* make(unsigned char* object, unsigned char* data) {
    // Both limits are checked at compile time for each type the factory names, so a class that
    // outgrows the slot stops the build instead of overwriting the memory behind the slot.
    static_assert(sizeof(T) <= SYNTH_DSP_OSC_OBJECT_SIZE, "oscillator does not fit its slot");
    static_assert(alignof(T) <= SYNTH_DSP_OSC_OBJECT_ALIGN, "oscillator needs more alignment than its slot has");
    // The parentheses matter: for a class without a constructor of its own, T() zeroes the members
    // before construction, while plain T would leave those without initialisers undefined.
    synth_dsp_osc* osc = new (object) T();
    // Buffers are laid out here and not in the constructor, which takes no argument and so never
    // sees the data block.
    osc->setup(data);
    return osc;
}

}  // namespace

// Each case returns a separate instance of make, so a new oscillator needs its enumerator, its
// header and a case here. Types that yield null leave both memory blocks as they were, and callers
// have to test for null before using the result.
synth_dsp_osc* synth_dsp_make_osc(metapatch_type_osc_type_t type, unsigned char* object, unsigned char* data) {
    switch (type) {
        case METAPATCH_OSC_SINE: return make<synth_dsp_osc_sine>(object, data);
        case METAPATCH_OSC_TRIANGLE: return make<synth_dsp_osc_triangle>(object, data);
        case METAPATCH_OSC_SQUARE: return make<synth_dsp_osc_square>(object, data);
        case METAPATCH_OSC_SAWTOOTH: return make<synth_dsp_osc_sawtooth>(object, data);
        case METAPATCH_OSC_VA: return make<synth_dsp_osc_va>(object, data);
        case METAPATCH_OSC_MEOW: return make<synth_dsp_osc_meow>(object, data);
        case METAPATCH_OSC_NOISE: return make<synth_dsp_osc_noise>(object, data);
        case METAPATCH_OSC_VEMOR_NOIS: return make<synth_dsp_osc_vemor_nois>(object, data);
        case METAPATCH_OSC_VEMOR_TWNQ: return make<synth_dsp_osc_vemor_twnq>(object, data);
        case METAPATCH_OSC_VEMOR_CLKN: return make<synth_dsp_osc_vemor_clkn>(object, data);
        case METAPATCH_OSC_VEMOR_CLOU: return make<synth_dsp_osc_vemor_clou>(object, data);
        case METAPATCH_OSC_VEMOR_PRTC: return make<synth_dsp_osc_vemor_prtc>(object, data);
        case METAPATCH_OSC_VEMOR_QPSK: return make<synth_dsp_osc_vemor_qpsk>(object, data);
        case METAPATCH_OSC_VEMOR_TOY: return make<synth_dsp_osc_vemor_toy>(object, data);
        case METAPATCH_OSC_VEMOR_BELL: return make<synth_dsp_osc_vemor_bell>(object, data);
        case METAPATCH_OSC_VEMOR_DRUM: return make<synth_dsp_osc_vemor_drum>(object, data);
        case METAPATCH_OSC_VEMOR_KICK: return make<synth_dsp_osc_vemor_kick>(object, data);
        case METAPATCH_OSC_VEMOR_CYMB: return make<synth_dsp_osc_vemor_cymb>(object, data);
        case METAPATCH_OSC_VEMOR_SNAR: return make<synth_dsp_osc_vemor_snar>(object, data);
        case METAPATCH_OSC_VEMOR_SUB: return make<synth_dsp_osc_vemor_sub>(object, data);
        case METAPATCH_OSC_VEMOR_CSAW: return make<synth_dsp_osc_vemor_csaw>(object, data);
        case METAPATCH_OSC_VEMOR_MORPH: return make<synth_dsp_osc_vemor_morph>(object, data);
        case METAPATCH_OSC_VEMOR_SAWSQR: return make<synth_dsp_osc_vemor_sawsqr>(object, data);
        case METAPATCH_OSC_VEMOR_FOLD: return make<synth_dsp_osc_vemor_fold>(object, data);
        case METAPATCH_OSC_VEMOR_SYNC: return make<synth_dsp_osc_vemor_sync>(object, data);
        case METAPATCH_OSC_VEMOR_X3: return make<synth_dsp_osc_vemor_x3>(object, data);
        case METAPATCH_OSC_VEMOR_SAWSWARM: return make<synth_dsp_osc_vemor_sawswarm>(object, data);
        case METAPATCH_OSC_VEMOR_SAWCOMB: return make<synth_dsp_osc_vemor_sawcomb>(object, data);
        case METAPATCH_OSC_VEMOR_BUZZ: return make<synth_dsp_osc_vemor_buzz>(object, data);
        case METAPATCH_OSC_VEMOR_PLUK: return make<synth_dsp_osc_vemor_pluk>(object, data);
        case METAPATCH_OSC_VEMOR_BOWD: return make<synth_dsp_osc_vemor_bowd>(object, data);
        case METAPATCH_OSC_VEMOR_BLOW: return make<synth_dsp_osc_vemor_blow>(object, data);
        case METAPATCH_OSC_VEMOR_FLUT: return make<synth_dsp_osc_vemor_flut>(object, data);
        case METAPATCH_OSC_BRASS: return make<synth_dsp_osc_brass>(object, data);
        case METAPATCH_OSC_BASS_BRASS: return make<synth_dsp_osc_bass_brass>(object, data);
        case METAPATCH_OSC_FLUTE: return make<synth_dsp_osc_flute>(object, data);
        case METAPATCH_OSC_POCKETSAX: return make<synth_dsp_osc_pocketsax>(object, data);
        case METAPATCH_OSC_CYLYSAX: return make<synth_dsp_osc_cylysax>(object, data);
        case METAPATCH_OSC_BOW: return make<synth_dsp_osc_bow>(object, data);
        case METAPATCH_OSC_WIND: return make<synth_dsp_osc_wind>(object, data);
        case METAPATCH_OSC_STRIKE: return make<synth_dsp_osc_strike>(object, data);
        case METAPATCH_OSC_MODAL_RESONATOR: return make<synth_dsp_osc_modal_resonator>(object, data);
        case METAPATCH_OSC_STRING_RESONATOR: return make<synth_dsp_osc_string_resonator>(object, data);
        case METAPATCH_OSC_VEMOR_ZPDF: return make<synth_dsp_osc_vemor_zpdf>(object, data);
        case METAPATCH_OSC_VEMOR_VOSM: return make<synth_dsp_osc_vemor_vosm>(object, data);
        case METAPATCH_OSC_VEMOR_VOWL: return make<synth_dsp_osc_vemor_vowl>(object, data);
        case METAPATCH_OSC_VEMOR_VFOF: return make<synth_dsp_osc_vemor_vfof>(object, data);
        case METAPATCH_OSC_VEMOR_HARM: return make<synth_dsp_osc_vemor_harm>(object, data);
        case METAPATCH_OSC_VEMOR_FM: return make<synth_dsp_osc_vemor_fm>(object, data);
        case METAPATCH_OSC_VEMOR_WTBL: return make<synth_dsp_osc_vemor_wtbl>(object, data);
        case METAPATCH_OSC_VEMOR_WMAP: return make<synth_dsp_osc_vemor_wmap>(object, data);
        case METAPATCH_OSC_VEMOR_WLIN: return make<synth_dsp_osc_vemor_wlin>(object, data);
        case METAPATCH_OSC_VEMOR_WTX4: return make<synth_dsp_osc_vemor_wtx4>(object, data);
        case METAPATCH_OSC_TONEWHEEL_ORGAN: return make<synth_dsp_osc_tonewheel_organ>(object, data);
        case METAPATCH_OSC_MELODICA: return make<synth_dsp_osc_melodica>(object, data);
        case METAPATCH_OSC_ELECTROFUSE: return make<synth_dsp_osc_electrofuse>(object, data);
        case METAPATCH_OSC_BAGPIPE: return make<synth_dsp_osc_bagpipe>(object, data);
        case METAPATCH_OSC_CORROBOREE: return make<synth_dsp_osc_corroboree>(object, data);
        case METAPATCH_OSC_VENTRIK: return make<synth_dsp_osc_ventrik>(object, data);

        // No module, and the replicant, which the engine resolves to an earlier slot's type.
        case METAPATCH_OSC_NONE:
        case METAPATCH_OSC_REPLICANT:
            return nullptr;
    }
    // 61..255: not an oscillator type.
    return nullptr;
}

// Source, semitone and fine come from one pitch record, so a replicant slot plays the repeated
// oscillator at its own pitch.
float synth_dsp_osc_note(const synth_dsp_osc_process_param_t& param) {
    const unsigned char* rec = synth_dsp_osc_pitch_record(param);
    // A mapped or out-of-range pitch source plays from "Fixed".
    unsigned source = rec[1];
    if (source >= SYNTH_DSP_OSC_PITCH_SOURCE_COUNT) source = 0;
    // Unlike the source byte, semitone and fine may be mapped; they then arrive as fractional
    // values, already held to 0..127.
    const float semitone = synth_dsp_osc_param(param, rec, 2);
    const float fine = synth_dsp_osc_param(param, rec, 3);
    // Fine spans one semitone either way around 64: 0 gives -1, 64 gives 0 and 126 gives 0.96875.
    // The top value is set apart because 127 / 64 - 1 would stop at 0.984375 and never reach a
    // full semitone.
    const float fine_term = fine < 127.0f ? fine * 0.015625f - 1.0f : 1.0f;
    // Subtracting 64 cancels the "Fixed" source, so there the semitone value is the note itself:
    // 64 - 64 + 60 + 0 = 60. A source at 67 with the same settings gives 63.
    float note = param.pitch_sources[source] + -64.0f + semitone + fine_term;
    if (!(note > 1.0f)) note = 1.0f;  // also a NaN pitch
    if (note >= 127.0f) note = 127.0f;
    return note;
}

uint32_t dsp_braids_phase_increment(int32_t pitch) {
    // Negative pitches (kernels that clock far below their note) take further octaves of
    // shift; below the lowest one the shift would reach 32 bits.
    if (pitch < DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH) pitch = DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH;
    // The top pitch is the last position of the table's octave; a higher one would make the octave
    // arithmetic below leave the 0..1535 range.
    if (pitch > 16383) pitch = 16383;
    // Octaves below the table's top octave, and the position within that octave.
    const int32_t octaves = (16383 - pitch) / 1536;
    // An octave is 12 x 128 = 1536 steps, and 14848 is where the top one starts. Note 60 is pitch
    // 7680: 8703 / 1536 gives 5 octaves, and 7680 + 7680 - 14848 leaves r = 512.
    const uint32_t r = uint32_t(pitch + 1536 * octaves - 14848);  // 0..1535
    // Table entries lie 16 steps apart, an eighth of a semitone. The largest r, 1535, gives i =
    // 95, so the interpolation reads entry 96 and the table needs at least 97 entries.
    const uint32_t i = r >> 4;
    const uint32_t a = lut_phase_increments[i];
    const uint32_t b = lut_phase_increments[i + 1];
    // All of this is unsigned: the entries must ascend, and neighbours must differ by less than
    // 2^32 / 15, or the product wraps before the shift.
    const uint32_t v = a + (((b - a) * (r & 15u)) >> 4);
    // The top octave is already shifted by one, and each octave below halves the increment once
    // more: note 60, five octaves down, shifts by 6. The lowest allowed pitch gives 30 octaves and
    // a shift of 31, the largest that is defined for 32 bits.
    return v >> uint32_t(octaves + 1);
}

// A rising gate fires whatever the record byte holds, so a parameter with no valid trigger source
// still restarts with each new note.
bool synth_dsp_osc_trigger(const synth_dsp_osc_process_param_t& param, unsigned index) {
    if (param.gate_rising) return true;
    const unsigned source = param.record[index];
    // The range test has to come first, since it keeps a mapped byte such as 0x85 (133) from
    // indexing past the 26 flags. Negative flags count as set.
    return source < SYNTH_DSP_OSC_TRIGGER_COUNT && param.trigger_flags[source] != 0;
}
