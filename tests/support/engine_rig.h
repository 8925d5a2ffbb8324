// An engine as the end-to-end tests drive it: the default MIDI mapping and the identity
// tuning table (note n at n semitones), both kept beside the engine, which refers to them,
// for as long as it lives.
#pragma once

#include "engine/synth_poly.h"

#include <memory>

struct engine_rig {
    synth_mapping_t mapping = synth_mapping_default();
    tuning_table_t identity = identity_table();
    std::unique_ptr<synth_poly> poly = std::make_unique<synth_poly>(mapping);

    engine_rig() { poly->tuning_table = &identity; }
    engine_rig(const engine_rig&) = delete;
    engine_rig& operator=(const engine_rig&) = delete;

    synth_poly* operator->() const { return poly.get(); }

    static tuning_table_t identity_table() {
        tuning_table_t t{};
        for (unsigned n = 0; n < 128; ++n) t.semitones[n] = (uint8_t)n;
        return t;
    }
};
