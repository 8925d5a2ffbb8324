// The knob of continuous parameters: a vertical drag turns it (one undo step and one host
// gesture per drag), a double click resets it, a bubble beside it shows the formatted value,
// and a parameter that an active mapping modulates shows the engine's live value too. Its
// context menu makes mappings from and to the parameter and jumps to existing ones.
#pragma once

#include "editor/components/kul_param_component.h"
#include "editor/components/kul_timer.h"

class KULParamKnob : public KULParamComponent, private juce::Timer {
public:
    class PopupDisplay : public juce::BubbleComponent {
    public:
        explicit PopupDisplay(KULParamKnob& knob);
        ~PopupDisplay() override;
        void getContentSize(int& width, int& height) override;
        void paintContent(juce::Graphics& g, int width, int height) override;

        juce::String text;
        juce::Font font;

    private:
        KULParamKnob& knob_;
    };

    KULParamKnob(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamKnob() override;

    void setupForMatrixView();
    void updatePopupText();

    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);

    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void update(unsigned char value, int paramIndex) override;
    void clearFeedback() override;
    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) override;

    bool morphStyle = false;

    // State for the owner's and the tests' reading.
    unsigned char shownValue() const { return value_; }
    unsigned char modulatedValue() const { return modulatedValue_; }
    bool feedbackActive() const { return feedbackActive_; }
    bool macroInUse() const { return macroInUse_; }
    bool isMacro() const { return isMacro_; }
    bool bubbleShown() const { return bubbleShown_; }
    PopupDisplay const& bubble() const { return bubble_; }
    KULTimer& bubbleTimer() { return bubbleTimer_; }
    // Repaints asked for since construction (deferred repaints count when they are asked).
    int repaintRequests() const { return repaintRequests_; }
    // The pointer's screen angle in radians for the shown value.
    float pointerAngle() const;

private:
    void timerCallback() override;
    void deferredRepaint();
    void showBubble();
    void hideBubble();
    bool paramValidInPatch() const;
    void writeMapping(unsigned slot, unsigned char const values[11]);

    PopupDisplay bubble_;
    KULTimer bubbleTimer_;
    unsigned char value_ = 0;
    unsigned char modulatedValue_ = 0;
    float lastDragDistance_ = 0;
    bool feedbackActive_ = false;
    bool macroInUse_ = false;
    bool dragging_ = false;
    bool dragMoved_ = false;
    bool bubbleShown_ = false;
    bool bipolar_ = false;
    bool isMacro_ = false;
    bool gestureOpen_ = false;
    bool matrixView_ = false;
    unsigned char macroSource_ = 0;
    // Coalescence switched on by this drag (at its first change of value).
    bool coalescing_ = false;
    // The free mapping slot found when the context menu was built (32: none).
    unsigned char menuFreeSlot_ = 32;
    int repaintRequests_ = 0;
};
