// The audio path of the current patch as a small diagram: three oscillator slots feed the Main
// and Aux buses, each bus runs through the five effect slots, both send to the reverb and go
// on to the panner, and the panner and the reverb return meet at the output. Every module is a
// block; the lines between them brighten with the live level at that point of the path. A
// click on a block focuses its module; holding it for 200 ms listens to that point until the
// button is released.
//
// Message thread only. The levels come from the snapshot the editor hands in; nothing here
// reads the engine.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_timer.h"
#include "editor/shell/kul_editor.h"

#include <array>
#include <memory>

class KULSignalComponent : public juce::Component {
public:
    static constexpr int kLevelCount = 27;
    static constexpr int kLongPressMs = 200;

    class ModuleComponent : public juce::Component {
    public:
        ModuleComponent(KULEditor& editor, metapatch_module_coords_t coords, synth_dsp_monitor_point_t point);
        ~ModuleComponent() override;

        // The text gets a long-press hint when the block has a point to listen to.
        void setHelp(juce::String const& title, juce::String const& text);
        void setLabel(juce::String const& text);
        void setPresent(bool present);
        void setFocused(bool focused);
        void setMonitored(bool monitored);

        juce::String const& getLabel() const { return label; }
        juce::String const& getHelpTitle() const { return helpTitle; }
        juce::String const& getHelpText() const { return helpText; }
        metapatch_module_coords_t getCoords() const { return coords; }
        synth_dsp_monitor_point_t getMonitorPoint() const { return monitorPoint; }
        bool isPresent() const { return present; }
        bool isFocused() const { return focused; }
        bool isMonitored() const { return monitored; }
        bool isLongPressPending() const { return longPressTimer.isTimerRunning(); }

        void paint(juce::Graphics& g) override;
        void lookAndFeelChanged() override { repaint(); }
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;

    private:
        KULEditor& editor_;
        KULTimer longPressTimer;
        juce::String label, helpTitle, helpText;
        metapatch_module_coords_t coords;
        synth_dsp_monitor_point_t monitorPoint;
        bool present = false, focused = false, monitored = false;
        juce::Font font_;
    };

    class BackgroundComponent : public juce::Component {
    public:
        explicit BackgroundComponent(KULSignalComponent& owner);
        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        KULSignalComponent& owner_;
    };

    explicit KULSignalComponent(KULEditor& editor);
    ~KULSignalComponent() override;

    void patchDidUpdate(patch_update_t const& update);
    void moduleDidFocus(metapatch_module_coords_t module);
    void monitorPointDidChange(synth_dsp_monitor_point_t point);
    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot);
    void clearFeedback();

    void resized() override;
    void lookAndFeelChanged() override { repaint(); }

    ModuleComponent& oscillatorBlock(int i) { return *oscillatorBlocks[size_t(i)]; }
    ModuleComponent& effectBlock(int j) { return *effectBlocks[size_t(j)]; }
    ModuleComponent& getMainBlock() { return mainBlock; }
    ModuleComponent& getAuxBlock() { return auxBlock; }
    ModuleComponent& getReverbBlock() { return reverbBlock; }
    ModuleComponent& getPanBlock() { return panBlock; }
    ModuleComponent& getOutBlock() { return outBlock; }
    BackgroundComponent& getBackground() { return background; }
    float level(int p) const { return levels[size_t(p)]; }
    unsigned char busType(int j) const { return busTypes[size_t(j)]; }
    juce::Rectangle<int> getMixRepaintArea() const { return mixRepaintArea; }
    bool hasFeedback() const { return feedbackReceived; }
    // The colour of a line at level v (limited to 0..1; not finite counts as 0).
    juce::Colour lineColour(float v) const;

private:
    friend class BackgroundComponent;
    void updateMixLevelsFromPatch(bool repaintChanges);
    void refreshSlotBlock(ModuleComponent& block, unsigned section, unsigned slot);
    void updateMixRepaintArea();

    KULEditor& editor_;
    BackgroundComponent background{*this};
    std::array<std::unique_ptr<ModuleComponent>, 3> oscillatorBlocks;
    std::array<std::unique_ptr<ModuleComponent>, 5> effectBlocks;
    ModuleComponent mainBlock, auxBlock, reverbBlock, panBlock, outBlock;
    juce::Rectangle<int> mixRepaintArea;
    std::array<float, kLevelCount> levels{};
    std::array<unsigned char, 5> busTypes{};
    bool feedbackReceived = false;
};
