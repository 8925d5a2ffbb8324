// The XML state document: the whole persistent state (tunings, bank, current patch, MIDI
// mapping and settings) as a "State" element, and the readers and writers of its parts.
#pragma once

#include "patch/zorna_state.h"

#include <juce_core/juce_core.h>

#include <memory>

// The initial state: identity tunings, the factory bank, bank patch 0 as the current patch,
// the default MIDI mapping, 120 BPM, 16 voices, master volume 160.
ZornaState_t ZornaStateDefault();
// The same, written in place (the state is about 200 KB).
void ZornaStateDefault(ZornaState_t& state);

std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const ZornaState_t& state);
// A patch element with tag `tag` ("CurrentPatch" or "Patch"): empty="1" for a patch equal to
// patch_default(), else its name and the Base64 of its stored record.
std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const patch_t& patch, const juce::String& tag);
std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const synth_mapping_t& mapping);
// A "Tuning" element (without "index").
std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const ZornaTuning_t& tuning);

// Each reader returns false, changing nothing, when the element's tag is not the expected
// one. Otherwise it never fails on content: missing attributes take their defaults,
// numbers are clamped, and undecodable patch or tuning text leaves that part as it was.
bool ZornaXMLRead(const juce::XmlElement& element, ZornaState_t& state);
bool ZornaXMLRead(const juce::XmlElement& element, patch_t& patch, const juce::String& tag);
bool ZornaXMLRead(const juce::XmlElement& element, synth_mapping_t& mapping);
bool ZornaXMLRead(const juce::XmlElement& element, ZornaTuning_t& tuning);
