// The toolbar's labels and popups: TUNING, MODE, TEMPO, POLYPHONY and MONITOR.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// --- Toolbar texts and menus -----------------------------------------------------------------------

void ZornaProcessorEditor::updateTuningName() {
    // With MTS-ESP on, the stored tuning name and index are not looked at: the label is fixed and
    // its light follows mtsESPConnected. The timer is started just when it is idle, so calling
    // this again leaves a running poll undisturbed.
    if (processor->isMTSESPEnabled()) {
        tuningButton.setText("MTS-ESP");
        tuningButton.setActive(mtsESPConnected);
        if (!mtsPollTimer.isTimerRunning()) mtsPollTimer.start(kMTSPollMs);
        return;
    }
    tuningButton.setActive(false);
    // A non-empty name wins over the index. strnlen stops at ZORNA_TUNING_NAME_SIZE, so a name
    // that fills its buffer with no terminator is not read past the end. Without a name, index 0
    // reads "TUN1" and index 7 "TUN8"; from 8 up it reads "None".
    const char* name = processor->currentTuningName;
    if (name != nullptr && name[0] != '\0')
        tuningButton.setText(juce::String::fromUTF8(name, int(strnlen(name, ZORNA_TUNING_NAME_SIZE))));
    else if (processor->currentTuningIndex > 7)
        tuningButton.setText("None");
    else
        tuningButton.setText("TUN" + juce::String(int(processor->currentTuningIndex) + 1));
}

void ZornaProcessorEditor::updateSynthModeName() {
    // A patch byte of 1 or 2 settles the label by itself and lights the button. With any other
    // value the MIDI override decides, then the processor's own setting.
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
        // Only 0 and 1 count as an override; a larger value means there is none. The button lights
        // when the override changes the outcome: override 1 over a monophonic state shows a lit
        // "POLY", while override 1 over a polyphonic state shows the same text unlit.
        const bool overridden = polyOverride <= 1;
        const bool polyphonic = overridden ? polyOverride == 1 : processor->state.polyphonic;
        modeButton.setText(polyphonic ? "POLY" : "MONO");
        modeButton.setActive(overridden && polyphonic != processor->state.polyphonic);
    }
    // MPE follows the same override rule but ignores the patch byte, so the caption can read "MPE"
    // above either mode.
    const bool mpe = mpeOverride <= 1 ? mpeOverride == 1 : processor->state.mpe;
    modeButton.setAboveText(mpe ? "MPE" : "MODE");
}

void ZornaProcessorEditor::updateTempoText() {
    // The source is loaded once, so every branch tests the same value even if another thread
    // changes it meanwhile.
    const uint8_t source = processor->clockSource.load();
    // The whole tempo: a host may run far above 4095 BPM, which a 12-bit field would wrap.
    if (source == 1 || source == 3)
        tempoButton.setText(juce::String(int(processor->effectiveTempo.load())) + " BPM");
    else if (source == 2)
        tempoButton.setText("EXT");
    else
        tempoButton.setText({});
    tempoButton.setUnlit(processor->isCurrentClockTempoSetByHost());
}

void ZornaProcessorEditor::updatePolyphonyText() { polyphonyButton.setText(juce::String(int(processor->state.polyphony))); }

void ZornaProcessorEditor::showToolbarPopupMenu(juce::PopupMenu& menu, KULToolbarButton& button) {
    menu.setLookAndFeel(&getLookAndFeel());
    // Inside the window, in one column: a menu taller than the window scrolls instead of
    // spreading into columns or running off its edge.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(&button)
                             .withParentComponent(this)
                             .withMaximumNumColumns(1);
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    juce::Component::SafePointer<KULToolbarButton> target(&button);
    // The result is ignored because the items of these menus carry their own actions; the callback
    // just clears the button's hover look. Both pointers are checked since the window may be gone
    // by then.
    KULShowPopupMenu(menu, options, [self, target](int) {
        if (self != nullptr && target != nullptr) target->unhover();
    });
}

void ZornaProcessorEditor::onMonitorButtonClicked() {
    // The button works as a toggle: while a point from 0 to 10 is monitored, a click switches
    // monitoring off and opens no menu.
    if (monitorPoint >= 0 && monitorPoint <= 10) {
        chooseMonitorPoint(SYNTH_DSP_MONITOR_NONE);
        return;
    }
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    // Ids are the point plus one, because a popup menu returns 0 when it is dismissed. Point 0 has
    // id 1 and point 10 id 11; the callback subtracts the one again.
    for (int i = 0; i <= 10; ++i)
        menu.addItem(i + 1, ZornaMonitorPointName(synth_dsp_monitor_point_t(i)), true, monitorPoint == i);
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    const auto options = juce::PopupMenu::Options().withTargetComponent(&monitorButton).withParentComponent(this);
    KULShowPopupMenu(std::move(menu), options, [self](int result) {
        if (self == nullptr) return;
        self->monitorButton.unhover();
        if (result >= 1 && result <= 11) self->chooseMonitorPoint(synth_dsp_monitor_point_t(result - 1));
    });
}

void ZornaProcessorEditor::onModeButtonClicked() {
    // The ticks show the processor's own settings, not the patch byte or MIDI overrides that the
    // button's label also takes into account.
    const auto& state = processor->state;
    const bool mpe = state.mpe;
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    juce::PopupMenu menu;
    menu.addItem("Monophonic", true, !state.polyphonic, [self] {
        if (self != nullptr) self->processor->setPolyphonic(false);
    });
    menu.addItem("Polyphonic", true, state.polyphonic, [self] {
        if (self != nullptr) self->processor->setPolyphonic(true);
    });
    menu.addSeparator();
    // The opposite of what the tick showed when the menu opened.
    menu.addItem("MPE", true, mpe, [self, mpe] {
        if (self != nullptr) self->processor->setMPE(!mpe);
    });
    showToolbarPopupMenu(menu, modeButton);
}

void ZornaProcessorEditor::addPolyphonyItem(juce::PopupMenu& menu, int voices) {
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    const juce::String text = juce::String(voices) + (voices > 1 ? " voices" : " voice");
    menu.addItem(text, true, voices == int(processor->state.polyphony), [self, voices] {
        // The count is narrowed to eight bits, so callers must pass no more than 255.
        if (self != nullptr) self->processor->setPolyphony(uint8_t(voices));
    });
}

void ZornaProcessorEditor::onPolyphonyButtonClicked() {
    juce::PopupMenu menu;
    // When the current polyphony is none of these four, no item is ticked.
    for (int n : {4, 8, 12, 16}) addPolyphonyItem(menu, n);
    showToolbarPopupMenu(menu, polyphonyButton);
}

void ZornaProcessorEditor::onTempoButtonClicked() {
    const auto& state = processor->state;
    const bool forced = state.forceInternalClock;
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    juce::PopupMenu menu;
    menu.addItem("Set Internal Tempo (" + juce::String(int(state.internalClockTempo)) + " BPM)...", [self] {
        if (self != nullptr) self->showTempoDialog();
    });
    menu.addItem("Always Use Internal Tempo", true, forced, [self, forced] {
        if (self == nullptr) return;
        // The new value is the opposite of the one captured when the menu was built, so it matches
        // the tick the user saw. The toolbar is refreshed after the change because it reads the
        // processor.
        self->processor->forceInternalClock(!forced);
        self->updateToolbar();
        self->commandManager.commandStatusChanged();
    });
    showToolbarPopupMenu(menu, tempoButton);
}

void ZornaProcessorEditor::showTempoDialog() {
    auto* window = new KULAlertWindow("Internal Tempo", {}, this);
    window->addTextEditor("bpm", juce::String(int(processor->state.internalClockTempo)), "Tempo (BPM)");
    auto* field = window->getTextEditor("bpm");
    // Three digits and no sign keep typed values within 0 to 999, so the callback has no upper
    // limit to test.
    if (field != nullptr) field->setInputRestrictions(3, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The field takes the keys once the window is on screen and modal.
    juce::Component::SafePointer<juce::TextEditor> focus(field);
    // The call is queued and runs after this function has returned to the message loop, by which
    // time the window has been handed over for showing.
    juce::MessageManager::callAsync([focus] {
        if (focus != nullptr && focus->isShowing()) focus->grabKeyboardFocus();
    });

    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(window, [self](KULAlertWindow& w, int result) {
        if (self == nullptr || result != 1) return;
        const int bpm = w.getTextEditorContents("bpm").getIntValue();
        // An empty field converts to 0 and is refused just like a typed 0. The old tempo stays,
        // and the message does not bring the tempo dialog back.
        if (bpm < 1) {
            self->showModalAboveOverlay("Invalid Tempo", "The tempo must be a positive number.");
            return;
        }
        self->processor->setInternalClockTempo(bpm);
        self->updateToolbar();
        self->commandManager.commandStatusChanged();
    });
}
