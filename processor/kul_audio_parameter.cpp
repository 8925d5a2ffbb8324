/*
 * Presents single bytes of the patch to the host as normalised 0..1 parameters, with names and
 * display text taken from the schema. A parameter keeps no value of its own: reads and writes go
 * through its cell in the shared ZornaHostValues, and the type's kind decides how byte and
 * fraction map to each other. A host write is turned into a byte, stored, and then announced
 * through the notifier. One table of coordinates ties a host index to both its cell and its place
 * in the patch bytes, so the two must keep the same order.
 */
#include "processor/kul_audio_parameter.h"

#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Not sorted by slot: {0, 0, 2} sits at index 7, so {0, 6, 7} is index 8. Dropping an entry would
// still compile and leave a zeroed {0, 0, 0} at the end.
const metapatch_param_coords_t hostParameterCoords[ZORNA_HOST_PARAMETER_COUNT] = {
    {0, 6, 0},  {0, 6, 1},  {0, 6, 2},  {0, 6, 3},  {0, 6, 4},  {0, 6, 5},  {0, 6, 6},  {0, 0, 2},  {0, 6, 7},
    {0, 6, 8},  {0, 6, 9},  {0, 6, 10}, {0, 6, 11}, {0, 6, 12}, {0, 6, 13}, {0, 6, 14}, {0, 7, 0},  {0, 7, 1},
    {0, 7, 2},  {0, 7, 3},  {0, 7, 4},  {0, 7, 5},  {0, 7, 6},  {0, 0, 3},  {0, 7, 7},  {0, 7, 8},  {0, 7, 9},
    {0, 7, 10}, {0, 0, 0},  {0, 7, 11}, {0, 7, 12}, {0, 7, 13}, {0, 0, 6},  {0, 0, 7},
};

namespace {

// The slot that holds the alternate matrix; its parameters carry " Alt" in the host's names.
constexpr unsigned kAlternateMatrixSlot = 7;

const metapatch_module_t* fixed_module(metapatch_param_coords_t c) {
    // The section must be checked before it indexes the schema table below.
    if (c.section >= PATCH_SECTION_COUNT) return nullptr;
    const metapatch_section_t& s = metapatch_section[c.section];
    // Only the sections whose slots always hold the same module: the module, and so the
    // meaning of the byte, cannot change under the host.
    if (s.typed || c.slot >= s.slot_count) return nullptr;
    const metapatch_module_t* m = metapatch_module(nullptr, c.section, c.slot);
    // Checking the parameter here lets callers index m->params[c.param] without a test of their
    // own.
    if (m == nullptr || c.param >= m->param_count) return nullptr;
    return m;
}

// A normalised value held to 0..1; NaN counts as 0.
float clamp_unit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

int ZornaHostParameterIndex(metapatch_param_coords_t c) {
    // Every table entry lies in section 0, so the search compares only slot and parameter.
    if (c.section != 0) return -1;
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        if (hostParameterCoords[i].slot == c.slot && hostParameterCoords[i].param == c.param) return (int)i;
    return -1;
}

size_t ZornaHostParameterOffset(size_t index) {
    // An index past the table falls back to entry 0, so the offset always belongs to a real host
    // parameter.
    const metapatch_param_coords_t& c = hostParameterCoords[index < ZORNA_HOST_PARAMETER_COUNT ? index : 0];
    return PATCH_GENERAL_OFFSET + PATCH_GENERAL_STRIDE * c.slot + c.param;
}

juce::String KULAudioParameterName(metapatch_param_coords_t c) {
    const metapatch_module_t* m = fixed_module(c);
    if (m == nullptr) return {};
    juce::String name = juce::String::fromUTF8(m->params[c.param].name);
    if (c.section == PATCH_SECTION_GENERAL && c.slot == kAlternateMatrixSlot) name += " Alt";
    return name;
}

// Only references to `values` and `notifier` are kept, so both must outlive the parameter; a
// temporary notifier would dangle.
KULAudioParameter::KULAudioParameter(const juce::String& name, ZornaHostValues& values, size_t index,
                                     metapatch_param_coords_t coords, const Notifier& notifier)
    : name_(name),
      type_(nullptr),
      descriptor_(nullptr),
      values_(values),
      index_(index),
      notifier_(notifier),
      coords_(coords),
      numSteps_(juce::AudioProcessor::getDefaultNumParameterSteps()),
      discrete_(false),
      boolean_(false) {
    const metapatch_module_t* m = fixed_module(coords);
    if (name.isEmpty() || m == nullptr || index >= ZornaHostValues::kCount) throw std::runtime_error("Invalid param");
    descriptor_ = &m->params[coords.param];
    if (descriptor_->type == nullptr) throw std::runtime_error("Invalid param type");
    type_ = descriptor_->type;
    shortName_ = juce::String::fromUTF8(descriptor_->name);
    switch (type_->kind) {
        case METAPATCH_KIND_CONTINUOUS: numSteps_ = 128; break;
        case METAPATCH_KIND_STEPPED:
            // Both ends count: a range of 10..20 has 11 steps.
            numSteps_ = int(type_->max) - int(type_->min) + 1;
            discrete_ = true;
            break;
        case METAPATCH_KIND_ORDINAL:
            numSteps_ = (int)type_->value_count;
            discrete_ = true;
            boolean_ = type_->tag == METAPATCH_TAG_MODULE_LIST_OR_BOOLEAN;
            break;
        default: break;
    }
}

float KULAudioParameter::valueForByte(unsigned b) const {
    switch (type_->kind) {
        case METAPATCH_KIND_CONTINUOUS: return float(b) / 127.0f;
        case METAPATCH_KIND_STEPPED:
            // A range with a single value would divide by zero; it maps to 0.
            if (type_->max <= type_->min) return 0.0f;
            return (float(b) - float(type_->min)) / (float(type_->max) - float(type_->min));
        case METAPATCH_KIND_ORDINAL:
            if (type_->value_count < 2) return 0.0f;
            return float(b) / float(type_->value_count - 1);
        default: return 0.0f;
    }
}

// Fractions are cut off, not rounded: for a continuous type 0.5 gives 63.5 and so byte 63. With
// four ordinal values 0.5 gives 1.5 and so value 1, and the last value is reached only at 1.0.
uint8_t KULAudioParameter::byteForValue(float v) const {
    v = clamp_unit(v);
    switch (type_->kind) {
        case METAPATCH_KIND_CONTINUOUS: return (uint8_t)(int)(v * 127.0f);
        case METAPATCH_KIND_STEPPED: {
            const int n = (int)(v * (float(type_->max) - float(type_->min)) + float(type_->min));
            return (uint8_t)std::clamp(n, (int)type_->min, (int)type_->max);
        }
        case METAPATCH_KIND_ORDINAL: {
            if (type_->value_count == 0) return 0;
            const int last = (int)type_->value_count - 1;
            return (uint8_t)std::clamp((int)(v * (float)last), 0, last);
        }
        default: return 0;
    }
}

float KULAudioParameter::getValue() const { return valueForByte(byte()); }

void KULAudioParameter::setValue(float newValue) {
    // The write comes first and happens even without a notifier; testing the notifier matters
    // because calling an empty std::function throws. Moving a continuous value from 0.5 to 0.501
    // still means byte 63, so nothing has changed to announce.
    if (values_.write(index_, byteForValue(newValue)) && notifier_) notifier_(coords_);
}

float KULAudioParameter::getDefaultValue() const { return valueForByte((unsigned)type_->neutral); }

juce::String KULAudioParameter::getName(int maximumStringLength) const {
    // When the full name does not fit, the schema's short name is cut instead, which lacks any "
    // Alt". A negative length gives an empty string.
    if (maximumStringLength >= name_.length()) return name_;
    return shortName_.substring(0, std::max(maximumStringLength, 0));
}

int KULAudioParameter::getNumSteps() const { return numSteps_; }

juce::String KULAudioParameter::getText(float v, int maximumStringLength) const {
    // Lengths outside 1..127 mean the full 128, the size of the formatter's buffer below.
    const int limit = maximumStringLength >= 1 && maximumStringLength <= 127 ? maximumStringLength : 128;
    v = clamp_unit(v);
    switch (type_->kind) {
        case METAPATCH_KIND_CONTINUOUS: {
            // The formatter is given the automated bytes as the host sees them; the rest of the
            // patch is not shared with the host's threads.
            unsigned char patch[PATCH_SECTIONS_SIZE] = {};
            // Each cell is put at its own patch offset; bytes that are not host parameters stay 0.
            for (size_t i = 0; i < ZornaHostValues::kCount; ++i) patch[ZornaHostParameterOffset(i)] = values_.byte(i);
            char text[128] = {};
            const metapatch_format_fn format = type_->format != nullptr ? type_->format : metapatch_type_default_format;
            format(text, (size_t)limit, byteForValue(v), coords_, patch);
            // Ends the string inside the buffer even if the formatter filled all of it.
            text[sizeof text - 1] = 0;
            return juce::String::fromUTF8(text);
        }
        case METAPATCH_KIND_STEPPED: {
            char text[16];
            std::snprintf(text, sizeof text, "%d", (int)byteForValue(v));
            return juce::String(text).substring(0, limit);
        }
        case METAPATCH_KIND_ORDINAL: {
            const char* name = metapatch_type_value_name(type_, byteForValue(v));
            return name != nullptr ? juce::String::fromUTF8(name).substring(0, limit) : juce::String();
        }
        default: return {};
    }
}

float KULAudioParameter::getValueForText(const juce::String& text) const {
    switch (type_->kind) {
        case METAPATCH_KIND_CONTINUOUS: return getValue();
        case METAPATCH_KIND_STEPPED: {
            if (type_->max <= type_->min) return 0.0f;
            const unsigned n = (uint8_t)text.getIntValue();
            return (float(n) - float(type_->min)) / (float(type_->max) - float(type_->min));
        }
        case METAPATCH_KIND_ORDINAL:
            // Needs the exact name; the first match wins, and unknown text yields the current
            // value.
            for (uint64_t i = 0; i < type_->value_count; ++i)
                if (text == juce::String::fromUTF8(type_->values[i].name)) return valueForByte((unsigned)i);
            return getValue();
        default: return 0.0f;
    }
}

KULAudioParameter* KULNewAudioParameter(metapatch_param_coords_t coords, ZornaHostValues& values, size_t index,
                                        const KULAudioParameter::Notifier& notifier) {
    const juce::String name = KULAudioParameterName(coords);
    // Tested before construction, so coordinates without a name give null, not the constructor's
    // exception. A bad index or a missing type still throws.
    if (name.isEmpty()) return nullptr;
    return new KULAudioParameter(name, values, index, coords, notifier);
}
