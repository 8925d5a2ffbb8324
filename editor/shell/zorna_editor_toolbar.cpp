// The toolbar's labels and popups: TUNING, MODE, TEMPO, POLYPHONY and MONITOR.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// --- Toolbar texts and menus -----------------------------------------------------------------------

void ZornaProcessorEditor::updateTuningName() {
    if (processor->isMTSESPEnabled()) {
        tuningButton.setText("MTS-ESP");
        tuningButton.setActive(mtsESPConnected);
        if (!mtsPollTimer.isTimerRunning()) mtsPollTimer.start(kMTSPollMs);
        return;
    }
    tuningButton.setActive(false);
    const char* name = processor->currentTuningName;
    if (name != nullptr && name[0] != '\0')
        tuningButton.setText(juce::String::fromUTF8(name, int(strnlen(name, ZORNA_TUNING_NAME_SIZE))));
    else if (processor->currentTuningIndex > 7)
        tuningButton.setText("None");
    else
        tuningButton.setText("TUN" + juce::String(int(processor->currentTuningIndex) + 1));
}

void ZornaProcessorEditor::updateSynthModeName() {
    const unsigned char m = processor->state.currentPatch.sections[7];
    const uint8_t polyOverride = processor->midiPolyphonicOverride.load();
    const uint8_t mpeOverride = processor->midiMPEOverride.load();
    if (m == 1) {
        modeButton.setText("POLY");
        modeButton.setActive(true);
    } else if (m == 2) {
        modeButton.setText("MONO");
        modeButton.setActive(true);
    } else {
        const bool overridden = polyOverride <= 1;
        const bool polyphonic = overridden ? polyOverride == 1 : processor->state.polyphonic;
        modeButton.setText(polyphonic ? "POLY" : "MONO");
        modeButton.setActive(overridden && polyphonic != processor->state.polyphonic);
    }
    const bool mpe = mpeOverride <= 1 ? mpeOverride == 1 : processor->state.mpe;
    modeButton.setAboveText(mpe ? "MPE" : "MODE");
}

void ZornaProcessorEditor::updateTempoText() {
    const uint8_t source = processor->clockSource.load();
    if (source == 1 || source == 3)
        tempoButton.setText(juce::String(int(processor->effectiveTempo.load() & 0x0FFF)) + " BPM");
    else if (source == 2)
        tempoButton.setText("EXT");
    else
        tempoButton.setText({});
    tempoButton.setUnlit(processor->isCurrentClockTempoSetByHost());
}

void ZornaProcessorEditor::updatePolyphonyText() { polyphonyButton.setText(juce::String(int(processor->state.polyphony))); }

void ZornaProcessorEditor::showToolbarPopupMenu(juce::PopupMenu& menu, KULToolbarButton& button) {
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<KULToolbarButton> target(&button);
    KULShowPopupMenu(menu, juce::PopupMenu::Options().withTargetComponent(&button), [target](int) {
        if (target != nullptr) target->unhover();
    });
}

void ZornaProcessorEditor::onMonitorButtonClicked() {
    if (monitorPoint >= 0 && monitorPoint <= 10) {
        chooseMonitorPoint(SYNTH_DSP_MONITOR_NONE);
        return;
    }
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (int i = 0; i <= 10; ++i)
        menu.addItem(i + 1, ZornaMonitorPointName(synth_dsp_monitor_point_t(i)), true, monitorPoint == i);
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withTargetComponent(&monitorButton), [self](int result) {
        if (self == nullptr) return;
        self->monitorButton.unhover();
        if (result >= 1 && result <= 11) self->chooseMonitorPoint(synth_dsp_monitor_point_t(result - 1));
    });
}

void ZornaProcessorEditor::onModeButtonClicked() {
    auto& state = processor->state;
    juce::PopupMenu menu;
    menu.addItem(1, "Monophonic", true, !state.polyphonic);
    menu.addItem(2, "Polyphonic", true, state.polyphonic);
    menu.addSeparator();
    menu.addItem(3, "MPE", true, state.mpe);
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withTargetComponent(&modeButton), [self](int result) {
        if (self == nullptr) return;
        self->modeButton.unhover();
        auto* p = self->processor;
        if (result == 1) p->setPolyphonic(false);
        if (result == 2) p->setPolyphonic(true);
        if (result == 3) p->setMPE(!p->state.mpe);
    });
}

void ZornaProcessorEditor::onPolyphonyButtonClicked() {
    juce::PopupMenu menu;
    for (int n : {4, 8, 12, 16})
        menu.addItem(n, juce::String(n) + (n > 1 ? " voices" : " voice"), true, n == int(processor->state.polyphony));
    menu.setLookAndFeel(&getLookAndFeel());
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withTargetComponent(&polyphonyButton),
                     [self](int result) {
                         if (self == nullptr) return;
                         self->polyphonyButton.unhover();
                         if (result == 4 || result == 8 || result == 12 || result == 16)
                             self->processor->setPolyphony(uint8_t(result));
                     });
}


// Placeholder until the tempo dialog lands.
void ZornaProcessorEditor::onTempoButtonClicked() {}
