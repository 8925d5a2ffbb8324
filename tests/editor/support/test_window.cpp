/*
 * Opens a real desktop window and feeds pointer, wheel and key events into its peer. Points arrive
 * in a component's own coordinates and are converted to window coordinates; time_ is a made-up
 * clock that moves forward with each pointer or wheel event. press, dragTo and release share
 * buttons_, so a moveTo between press and release counts as a drag. After an event the message
 * loop runs briefly, so posted work is handled before the caller checks results.
 */
#include "test_window.h"

#include "editor/components/kul_colour_scheme.h"

namespace zorna_test {

void pumpMessages(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

TestWindow::TestWindow(int width, int height, juce::LookAndFeel* lookAndFeel)
    : time_(juce::Time::currentTimeMillis()) {
    if (lookAndFeel != nullptr) setLookAndFeel(lookAndFeel);
    setOpaque(true);
    setBounds(0, 0, width, height);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
    pumpMessages(40);
    // The framework dismisses popup menus of a program that has no focused window; without a
    // window manager nothing gives the window the focus but the window itself.
    toFront(true);
    // At most 100 tries of 20 ms, about two seconds. The constructor then carries on without the
    // focus.
    for (int tries = 0; tries < 100; ++tries) {
        auto* peer = getPeer();
        if (peer == nullptr || peer->isFocused()) break;
        peer->grabFocus();
        pumpMessages(20);
    }
}

bool TestWindow::focus(juce::Component& c) {
    for (int tries = 0; tries < 100; ++tries) {
        c.grabKeyboardFocus();
        if (c.hasKeyboardFocus(true)) return true;
        if (auto* peer = getPeer()) peer->grabFocus();
        pumpMessages(20);
    }
    return c.hasKeyboardFocus(true);
}

// Gives up after 20 rounds of 40 ms, so a component that repaints without end cannot hang a test.
void TestWindow::settle() {
    // Until a whole round of messages passes without a paint of the window.
    for (int round = 0; round < 20; ++round) {
        const int before = paints_;
        pumpMessages(40);
        if (paints_ == before) return;
    }
}

TestWindow::~TestWindow() {
    removeFromDesktop();
    setLookAndFeel(nullptr);
    pumpMessages(10);
}

void TestWindow::paint(juce::Graphics& g) {
    ++paints_;
    g.fillAll(findColour(panelBackgroundColourId));
}

void TestWindow::place(juce::Component& c, juce::Rectangle<int> bounds) {
    addAndMakeVisible(c);
    c.setBounds(bounds);
}

void TestWindow::send(juce::Point<float> windowPos, juce::ModifierKeys mods, int gapMs) {
    auto* peer = getPeer();
    jassert(peer != nullptr);
    if (peer == nullptr) return;
    // Only the stamp moves, so a 2000 ms gap costs no waiting.
    time_ += gapMs;
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, windowPos, mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time_);
    pumpMessages(5);
}

void TestWindow::moveTo(juce::Component& c, juce::Point<int> p, int gapMs) {
    send(getLocalPoint(&c, p).toFloat(), buttons_, gapMs);
}

void TestWindow::press(juce::Component& c, juce::Point<int> p, juce::ModifierKeys button) {
    // The pointer arrives before the button goes down, so the component sees an enter first. A
    // click is thus four events, and the downs of two successive clicks lie 120 ms apart.
    moveTo(c, p);
    buttons_ = button;
    send(getLocalPoint(&c, p).toFloat(), buttons_, 30);
}

void TestWindow::dragTo(juce::Component& c, juce::Point<int> p, juce::ModifierKeys extra) {
    // The extra flags apply to this event only; buttons_ keeps the plain button.
    send(getLocalPoint(&c, p).toFloat(), buttons_.withFlags(extra.getRawFlags()), 30);
}

void TestWindow::release(juce::Component& c, juce::Point<int> p) {
    moveTo(c, p);
    buttons_ = {};
    send(getLocalPoint(&c, p).toFloat(), buttons_, 30);
}

void TestWindow::click(juce::Component& c, juce::Point<int> p, juce::ModifierKeys button) {
    press(c, p, button);
    release(c, p);
}

void TestWindow::wheel(juce::Component& c, juce::Point<int> p, float deltaY) {
    moveTo(c, p);
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    // The wheel bypasses send(), so it has to advance the clock itself.
    time_ += 30;
    getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, getLocalPoint(&c, p).toFloat(), time_,
                                details);
    pumpMessages(5);
}

bool TestWindow::key(juce::KeyPress const& k) {
    const bool used = getPeer()->handleKeyPress(k);
    pumpMessages(5);
    return used;
}

void TestWindow::moveAway() { send({float(getWidth() - 1), float(getHeight() - 1)}, buttons_, 30); }

juce::Image TestWindow::snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

}  // namespace zorna_test
