// The host's automatable parameters: 34 bytes of the current patch, each one a
// juce::AudioProcessorParameter. They carry no identifier of their own: the framework's VST3
// wrapper identifies a parameter by its index, so the order of hostParameterCoords is part of
// the plug-in's interface (hosts store automation under it) and must never change.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "patch/metapatch.h"
#include "patch/patch.h"
#include "processor/zorna_host_values.h"

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr size_t ZORNA_HOST_PARAMETER_COUNT = 34;
using ZornaHostValues = zorna_host_values<ZORNA_HOST_PARAMETER_COUNT>;

// Section, slot and parameter of every host parameter, in host order. All lie in the general
// section: slot 0 the patch settings, slot 6 the matrix, slot 7 the alternate matrix.
extern const metapatch_param_coords_t hostParameterCoords[ZORNA_HOST_PARAMETER_COUNT];

// The host parameter at these coordinates (the first one in host order), or -1.
int ZornaHostParameterIndex(metapatch_param_coords_t coords);
// Where host parameter `index` lies in the patch's section bytes.
size_t ZornaHostParameterOffset(size_t index);

// The host's name for a parameter: its display name, with " Alt" for the alternate matrix;
// empty for coordinates outside the sections whose slots have fixed modules (general and
// mappings) or beyond their module's parameters.
juce::String KULAudioParameterName(metapatch_param_coords_t coords);

class KULAudioParameter : public juce::AudioProcessorParameter {
public:
    using Notifier = std::function<void(metapatch_param_coords_t)>;

    // Binds the parameter to cell `index` of `values`, which holds the byte at `coords`.
    // `notifier` is called (on the writing thread) after a host write changed the byte.
    // Throws std::runtime_error "Invalid param" when the name is empty or the schema has no
    // parameter at `coords`, "Invalid param type" when that parameter has no type.
    KULAudioParameter(const juce::String& name, ZornaHostValues& values, size_t index, metapatch_param_coords_t coords,
                      const Notifier& notifier);
    ~KULAudioParameter() override = default;

    float getValue() const override;
    // Any thread, the audio thread included: no allocation, no lock.
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return discrete_; }
    bool isBoolean() const override { return boolean_; }
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

    metapatch_param_coords_t coords() const { return coords_; }
    const metapatch_type_t& type() const { return *type_; }
    // The byte the host sees, and the byte a normalised value stands for.
    uint8_t byte() const { return values_.byte(index_); }
    uint8_t byteForValue(float normalisedValue) const;
    float valueForByte(unsigned byte) const;

private:
    juce::String name_;
    juce::String shortName_;
    const metapatch_type_t* type_;
    const metapatch_param_t* descriptor_;
    ZornaHostValues& values_;
    size_t index_;
    const Notifier& notifier_;
    metapatch_param_coords_t coords_;
    int numSteps_;
    bool discrete_;
    bool boolean_;
};

// A new parameter for host parameter `index`, or null when the coordinates have no host name.
// The caller owns the result.
KULAudioParameter* KULNewAudioParameter(metapatch_param_coords_t coords, ZornaHostValues& values, size_t index,
                                        const KULAudioParameter::Notifier& notifier);
