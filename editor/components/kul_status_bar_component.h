// A strip that lines up its visible children along one edge and writes a help title and text
// in the room that is left. The help line at the bottom of the editor stacks its gauges from
// the right and draws the help from the left; the toolbar strip stacks its buttons from the
// left and draws the help at its right end. The help is drawn at most once per 100 ms, so the
// line follows the pointer without a repaint for every event.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULStatusBarComponent : public juce::Component, private juce::Timer {
public:
    KULStatusBarComponent();

    void showHelp(juce::String const& title, juce::String const& text);
    void hideHelp();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void lookAndFeelChanged() override { repaint(); }

    juce::String const& getHelpTitle() const { return helpTitle; }
    juce::String const& getHelpText() const { return helpText; }
    // After each layout: the x just right of the last child in left-to-right mode, the inner
    // left edge (2) otherwise.
    int getChildrenEnd() const { return childrenEnd; }

    int repaintDelayMs = 100;
    // False: children stacked from the right end (the help line); true: from the left end,
    // with the help at the right end (the toolbar).
    bool childrenLeftToRight = false;
    // Text 20 pixels high instead of 14.
    bool largeText = false;

private:
    void timerCallback() override;
    void scheduleRepaint();

    juce::String helpTitle, helpText;
    int childrenEnd = 0;
    // The fonts of the last paint, remade only when the text size changes.
    bool fontsLarge_ = false;
    juce::Font titleFont_, textFont_;
};
