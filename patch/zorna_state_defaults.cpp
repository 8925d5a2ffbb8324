/*
 * Builds by value the neutral tuning table and the controller mapping that the default state and
 * the document readers use as their starting values.
 */
#include "patch/zorna_state.h"

tuning_table_t tuning_table_identity() {
    tuning_table_t t{};
    for (unsigned n = 0; n < 128; ++n) {
        t.semitones[n] = (uint8_t)n;
        t.fractions[n] = 0;
    }
    return t;
}

synth_mapping_t synth_mapping_default() {
    synth_mapping_t m{};
    m.exprCC[0] = 2;
    m.exprCC[1] = 11;
    m.exprCC[2] = SYNTH_MAPPING_CC_NONE;
    m.ctrlCC[0][0] = 1;
    m.ctrlCC[0][1] = SYNTH_MAPPING_CC_NONE;
    m.ctrlCC[1][0] = 75;
    m.ctrlCC[1][1] = 74;
    m.ctrlCC[2][0] = 76;
    m.ctrlCC[2][1] = SYNTH_MAPPING_CC_PRESSURE;
    m.ctrlCC[3][0] = 12;
    m.ctrlCC[3][1] = 84;
    m.volumeCC = 7;
    m.holdPedalCC = 64;
    m.bendRange = 2;
    m.channel = SYNTH_MAPPING_CHANNEL_ALL;
    m.mpeBendRange = 48;
    // 1 sends pressure to the expression, and 3 on the next line sends controller 74 to control B.
    m.mpePressure = 1;
    m.mpeSlide = 3;
    return m;
}
