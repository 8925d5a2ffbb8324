// The resonator kernels played as sound sources: each trigger strikes the next resonator
// voice with a noise burst as strong as the slot level while the earlier voices ring on. The
// input is silence, so all that sounds comes from the strikes.
#pragma once

#include "engine/kernels/dsp_resonator.h"
#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// A kernel that needs more alignment than an oscillator slot gives (its mode filters are
// 16-byte vectors), built inside the object at the first suitably aligned byte.
template <class T>
class synth_dsp_osc_aligned {
public:
    synth_dsp_osc_aligned() {
        void* p = storage_;
        size_t space = sizeof storage_;
        value_ = new (std::align(alignof(T), sizeof(T), p, space)) T();
    }
    ~synth_dsp_osc_aligned() { value_->~T(); }
    synth_dsp_osc_aligned(const synth_dsp_osc_aligned&) = delete;
    synth_dsp_osc_aligned& operator=(const synth_dsp_osc_aligned&) = delete;
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_; }

private:
    alignas(8) unsigned char storage_[sizeof(T) + alignof(T)];
    T* value_;
};

class synth_dsp_osc_modal_resonator final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

    const dsp_resonator_modals& resonator() const { return *resonator_; }

private:
    synth_dsp_osc_aligned<dsp_resonator_modals> resonator_;
    float structure_ = 0.0f, brightness_ = 0.0f, damping_ = 0.0f, position_ = 0.0f;
    uint64_t trigger_count_ = 0;
};

class synth_dsp_osc_string_resonator final : public synth_dsp_osc {
public:
    // Lays out and zeroes the three strings' lines at the start of the data block.
    void setup(unsigned char* data) override { resonator_->bind_lines(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

    const dsp_resonator_strings& resonator() const { return *resonator_; }

private:
    synth_dsp_osc_aligned<dsp_resonator_strings> resonator_;
    float structure_ = 0.0f, brightness_ = 0.0f, damping_ = 0.0f, position_ = 0.0f;
    uint64_t trigger_count_ = 0;
};
