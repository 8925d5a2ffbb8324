/*
 * Keeps the current help strings, joins their redraws through a timer that runs once per burst of
 * changes, and handles layout apart from drawing. resized places the visible children in order
 * from one end, using the width each already has, so widths must be set before it runs. paint
 * reads the public flags on each call and measures the strings again, so a changed flag shows only
 * after the next layout or repaint.
 */
#include "editor/components/kul_status_bar_component.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"

#include <algorithm>

KULStatusBarComponent::KULStatusBarComponent()
    : titleFont_(KULFont(14.0f, juce::Font::bold, -0.03f)), textFont_(KULFont(14.0f, juce::Font::plain, -0.02f)) {}

void KULStatusBarComponent::showHelp(juce::String const& title, juce::String const& text) {
    helpTitle = title;
    helpText = text;
    scheduleRepaint();
}

void KULStatusBarComponent::hideHelp() {
    helpTitle.clear();
    helpText.clear();
    scheduleRepaint();
}

// Restarting a running timer would push its deadline back, and a steady stream of changes could
// then hold off the redraw.
void KULStatusBarComponent::scheduleRepaint() {
    // Changes that arrive while the timer runs are drawn together when it fires.
    if (!isTimerRunning()) startTimer(repaintDelayMs);
}

void KULStatusBarComponent::timerCallback() {
    stopTimer();
    repaint();
}

void KULStatusBarComponent::resized() {
    const int left0 = 2;
    const int top = 2;
    const int innerH = std::max(getHeight() - 4, 0);
    int left = left0;
    int remaining = std::max(getWidth() - 4, 0);
    for (auto* child : getChildren()) {
        if (!child->isVisible()) continue;
        const int width = child->getWidth();
        const int take = std::min(width, remaining);
        // Stacking from the right in a strip 204 wide, a child 30 wide gets x = 2 + 200 - 30 =
        // 172, and the next, 50 wide, gets 2 + 170 - 50 = 122.
        const int x = childrenLeftToRight ? left : left + remaining - take;
        // The full width is set rather than take, because the next layout reads it back from the
        // child; a squeezed width would stick after the strip grew again.
        child->setBounds(x, top, width, innerH);
        if (childrenLeftToRight) left += take;
        remaining -= take;
    }
    childrenEnd = left;
}

void KULStatusBarComponent::paint(juce::Graphics& g) {
    g.fillAll(findColour(accentDeepColourId));
    if (helpTitle.isEmpty() && helpText.isEmpty()) return;

    if (largeText != fontsLarge_) {
        fontsLarge_ = largeText;
        const float height = largeText ? 20.0f : 14.0f;
        titleFont_ = KULFont(height, juce::Font::bold, -0.03f);
        textFont_ = KULFont(height, juce::Font::plain, -0.02f);
    }
    juce::Font const& titleFont = titleFont_;
    juce::Font const& textFont = textFont_;
    const int tw = titleFont.getStringWidth(helpTitle);
    const int xw = textFont.getStringWidth(helpText);
    g.setColour(findColour(accentDeepTextColourId));
    const int hh = std::max(getHeight() - 10, 0);

    if (!childrenLeftToRight) {
        // The text box is 4 pixels narrower than the text and squeezed onto its one line;
        // both start at the strip's left edge whatever stands at its right.
        const int t = std::min(tw + 4, tw + xw);
        g.setFont(titleFont);
        g.drawText(helpTitle, juce::Rectangle<int>(6, 5, std::max(t, 0), hh), juce::Justification::centredLeft, true);
        g.setFont(textFont);
        g.drawFittedText(helpText, juce::Rectangle<int>(t + 6, 5, std::max(tw + xw - t, 0), hh),
                         juce::Justification::centredLeft, 1);
        return;
    }
    int room = std::max(getWidth() - 12, 0);
    // The title claims room before the text, so the text shrinks first. In a strip 212 wide, a
    // title of 40 takes 44 of 200 and starts at 162.
    const int t = std::min(tw + 4, room);
    room -= t;
    g.setFont(titleFont);
    g.drawText(helpTitle, juce::Rectangle<int>(room + 6, 5, t, hh), juce::Justification::centredRight, true);
    const int u = std::min(xw + 4, room);
    room -= u;
    g.setFont(textFont);
    g.drawFittedText(helpText, juce::Rectangle<int>(room + 6, 5, u, hh), juce::Justification::centredRight, 1);
}
