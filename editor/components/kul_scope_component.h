// A small scope of one modulation value source: its recent history as a trace that scrolls
// from right to left, one pixel per live-feedback tick. It can follow the focused modulator
// (the velocity envelope for the general module, a modulator's output for a modulator), and a
// press opens a menu of all sources.
//
// Message thread only. The history is a fixed ring inside the object: recording never
// allocates, and a flat trace is neither recorded nor repainted until it moves by a pixel.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"

#include <cstdint>

class KULScopeComponent : public juce::Component {
public:
    explicit KULScopeComponent(KULEditor& editor);

    // 47 or more: no source (nothing recorded or titled).
    static constexpr unsigned char kNoSource = 47;
    static constexpr uint32_t kRingSize = 2049;
    static constexpr uint32_t kMaxSamples = kRingSize - 1;

    void setValueSource(metapatch_type_value_source_t source);
    void followFocus();
    void moduleDidFocus(metapatch_module_coords_t module);
    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot);
    void clearFeedback();
    void patchDidUpdate(patch_update_t const& update);

    // The source menu as a press shows it, and what its result does.
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);

    metapatch_type_value_source_t getValueSource() const { return valueSource; }
    bool isFollowingFocus() const { return followsFocus; }
    bool isBipolar() const { return bipolar; }
    bool isFlat() const { return flatTrace; }
    juce::String const& getTitle() const { return title; }
    juce::String const& getHelpTitle() const { return helpTitle; }
    juce::String const& getHelpText() const { return helpText; }
    // Samples held, and sample i counted from the oldest (0) to the newest (count - 1).
    uint32_t sampleCount() const;
    float sample(uint32_t i) const;
    float getThreshold() const { return threshold; }
    // The vertical pixel of value v in a plot h pixels high.
    int yOf(float v, int h) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override { repaint(); }
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    void clearHistory();
    void applyFocusRule(metapatch_module_coords_t module);
    void updateTitle();
    uint32_t capacity() const;

    KULEditor& editor_;
    juce::String title, helpTitle, helpText;
    float history[kRingSize] = {};
    uint32_t head = 0, tail = 0;
    metapatch_module_coords_t lastFocusedModule{0, 0};
    uint64_t plotWidth = 0;
    float threshold = 0.001f;
    metapatch_type_value_source_t valueSource = kNoSource;
    bool followsFocus = false;
    bool bipolar = false;
    bool flatTrace = false;
    juce::Font titleFont_;
    juce::Path trace_;
};
