// A top-level window on the test display that editor tests put components into and drive
// with real events: mouse, wheel and key events go in through the window's peer with time
// stamps that advance, so the framework tracks mouse-over, enter and exit and counts double
// clicks as it does for a person. Snapshots are taken at scale 1 with the software renderer.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zorna_test {

// Delivers the messages, timers and repaints that are due.
void pumpMessages(int ms = 20);

class TestWindow : public juce::Component {
public:
    TestWindow(int width, int height, juce::LookAndFeel* lookAndFeel);
    ~TestWindow() override;

    // Adds `c` as a child at `bounds` (window coordinates).
    void place(juce::Component& c, juce::Rectangle<int> bounds);

    // Pointer events at a point of `c` in its own coordinates. Every event is 30 ms after the
    // one before, unless `gapMs` says otherwise.
    void moveTo(juce::Component& c, juce::Point<int> p, int gapMs = 30);
    void press(juce::Component& c, juce::Point<int> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);
    // A drag event; `extra` adds keyboard modifiers (Shift) to the held button.
    void dragTo(juce::Component& c, juce::Point<int> p, juce::ModifierKeys extra = {});
    void release(juce::Component& c, juce::Point<int> p);
    void click(juce::Component& c, juce::Point<int> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);
    void wheel(juce::Component& c, juce::Point<int> p, float deltaY);
    bool key(juce::KeyPress const& k);
    // Moves the pointer to a spot of the window with nothing under it.
    void moveAway();
    // Gives `c` the keyboard focus; the window's own focus arrives from the display
    // asynchronously, so this waits for it (up to two seconds).
    bool focus(juce::Component& c);
    // Delivers messages until a round passes in which the window painted nothing.
    void settle();

    // A picture of `c` as drawn now, at scale 1.
    juce::Image snapshot(juce::Component& c);

    void paint(juce::Graphics& g) override;

private:
    void send(juce::Point<float> windowPos, juce::ModifierKeys mods, int gapMs);

    juce::int64 time_;
    juce::ModifierKeys buttons_;
    int paints_ = 0;
};

}  // namespace zorna_test
