// ZornaProcessor: construction and destruction. The class is split over several files by the
// thread hand-off each one serves (see zorna_processor.h for how the threads share it):
//   zorna_processor_state.cpp        state operations, undo, and the view the message side
//                                    publishes for the audio thread (both ends)
//   zorna_processor_audio.cpp        the audio block path
//   zorna_processor_midi.cpp         the engine's MIDI callbacks and the request ring they fill,
//                                    with the message side that drains it (both ends)
//   zorna_processor_host.cpp         host parameters (both ends) and the host's programs
//   zorna_processor_tuning.cpp       the external tuning client (both ends)
//   zorna_processor_saved_state.cpp  the host's saved state
#include "processor/zorna_processor.h"

#include "engine/oscillators/exciter_samples.h"
#include "patch/zorna_state_xml.h"
#include "processor/zorna_settings.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr int kServiceIntervalMs = 10;

}  // namespace

const tuning_table_t ZornaProcessor::identityTuningTable = tuning_table_identity();

static_assert(std::is_trivially_copyable_v<ZornaState_t> && std::is_trivially_default_constructible_v<ZornaState_t>,
              "the undo ring's states live in zeroed memory from calloc");

ZornaUndoSlots::ZornaUndoSlots()
    : slots_(static_cast<ZornaState_t*>(std::calloc(ZORNA_UNDO_SLOTS, sizeof(ZornaState_t)))) {
    if (slots_ == nullptr) throw std::bad_alloc();
}

void ZornaUndoSlots::Free::operator()(ZornaState_t* p) const { std::free(p); }

ZornaProcessor::ZornaProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)),
      synth(audioMapping),
      renderingAdapter(std::make_unique<rendering_adapter>()),
      blockLoop(*renderingAdapter) {
    // The exciters' sample data, selected before any voice runs.
    dsp_compressed_data_use(false);
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    // The first save counts the internal clock from now.
    lastSaveTimeMs = juce::Time::currentTimeMillis();
    initSettings();
    ZornaStateDefault(state);

    synth.on_program_change = [this](unsigned long long program) { midiProgramChange(program); };
    synth.on_tuning_dump = [this](unsigned long long program, const char* name, const unsigned char* data) {
        midiTuningDump(program, name, data);
    };
    synth.on_tuning_note_change = [this](unsigned long long program, const unsigned char* bytes,
                                         unsigned long long length) { midiTuningNoteChange(program, bytes, length); };
    synth.on_polyphonic_change = [this](bool on) { midiVoiceMode(midiPolyphonicOverride, on); };
    synth.on_mpe_change = [this](bool on) { midiVoiceMode(midiMPEOverride, on); };
    // The engine is some 40 MB; its pages are written now, on the creating thread, so that
    // no page fault lands on the audio thread in the first blocks.
    synth.touch_memory();
    synth.set_view_watched(false);

    // A host write on the message thread reaches the state and the editor at once; one on
    // any other thread waits for the timer.
    hostParameterNotifier = [this](metapatch_param_coords_t) {
        if (juce::MessageManager::existsAndIsCurrentThread()) {
            absorbHostWrites();
            deliverHostParameterChanges();
        }
    };
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) {
        hostValues.reset(i, state.currentPatch.sections[ZornaHostParameterOffset(i)]);
        hostSeen_[i] = state.currentPatch.sections[ZornaHostParameterOffset(i)];
        if (auto* parameter = KULNewAudioParameter(hostParameterCoords[i], hostValues, i, hostParameterNotifier)) {
            hostParameters[i] = parameter;
            addParameter(parameter);
        }
    }

    // The audio thread starts from the same state: its copies and its view are filled here,
    // before any block can run.
    publishState();
    acceptAudioView();

    serviceTimer.startTimer(kServiceIntervalMs);
}

ZornaProcessor::~ZornaProcessor() {
    serviceTimer.stopTimer();
    // No block runs any more: every client can go at once.
    mtsPublished.store(nullptr);
    synth.external_tuner = nullptr;
    if (mtsClient != nullptr) {
        MTS_DeregisterClient(std::exchange(mtsClient, nullptr));
        tuningBroadcaster.sendChangeMessage();
    }
    for (const auto& r : retiringClients_) MTS_DeregisterClient(r.client);
    retiringClients_.clear();
}

void ZornaProcessor::initSettings() {
    const juce::PropertiesFile::Options options = ZornaSettingsOptions();
    ZornaSetAsideUnreadableSettings(options.getDefaultFile());
    appProperties.setStorageParameters(options);
}

bool ZornaProcessor::onMessageSide() {
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->currentThreadHasLockedMessageManager();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZornaProcessor(); }
