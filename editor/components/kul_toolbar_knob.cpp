/*
 * Draws the knob and turns drags, wheel moves and double clicks into values from 0 to 255. Two
 * positions are kept in step: value_, the whole step that is shown and reported, and fine_, which
 * also holds the fraction the wheel builds up. Pointer events change both and then call
 * onValueChange, while setValue changes them silently. gesture_ spans a run of related changes and
 * is closed by releasing a button or, outside a drag, by leaving the knob.
 */
#include "editor/components/kul_toolbar_knob.h"

#include "editor/components/kul_look_and_feel.h"

#include <cmath>

namespace {

constexpr float kStartAngle = 3.7699115f;     // 216 degrees clockwise from twelve o'clock
constexpr float kEndAngle = 8.796459f;        // 504 degrees
constexpr float kRadiansPerStep = 0.019711953f;  // 255 steps over the 288-degree sweep
// JUCE arcs count from twelve o'clock but cos and sin count from the x axis, so this is a quarter
// turn less than kStartAngle: 216 - 90 = 126 degrees.
constexpr float kPointerStart = 2.1991153f;   // the start angle, from the x axis with y down

// Whole steps of a float already clamped to 0..255; NaN goes to 0.
unsigned char toValue(float v) {
    if (!(v >= 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (unsigned char)v;
}

}  // namespace

// Opaque promises JUCE that paint covers the whole area, so the fillAll at its start has to stay.
KULToolbarKnob::KULToolbarKnob(KULEditor& editor) : editor_(editor) { setOpaque(true); }

void KULToolbarKnob::setValue(unsigned char value) {
    value_ = value;
    // Without this the next wheel move would continue from the old position.
    fine_ = float(value);
    repaint();
}

void KULToolbarKnob::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle_ = title;
    helpText_ = text;
}

void KULToolbarKnob::paint(juce::Graphics& g) {
    g.fillAll(findColour(accentDeepColourId));
    const auto inner = getLocalBounds().toFloat().reduced(3.0f);
    const float iw = std::max(inner.getWidth(), 0.0f), ih = std::max(inner.getHeight(), 0.0f);
    const float s = std::min(iw, ih);
    const float cx = inner.getCentreX(), cy = inner.getCentreY();
    const float r = std::max(s / 2.0f - 1.0f, 1.0f);
    const float t = std::max(0.045f * s, 1.5f) * 1.25f;
    const juce::PathStrokeType stroke(t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, r, r, 0.0f, kStartAngle, kEndAngle, true);
    g.setColour(findColour(accentDarkColourId).interpolatedWith(findColour(accentDeepColourId), 0.57f));
    g.strokePath(track, stroke);

    const auto valueColour = findColour(accentDeepTextColourId);
    if (value_ > 0) {
        juce::Path arc;
        arc.addCentredArc(cx, cy, r, r, 0.0f, kStartAngle, kStartAngle + float(value_) * kRadiansPerStep, true);
        g.setColour(valueColour);
        g.strokePath(arc, stroke);
    }

    const float body = std::max(r - 0.1f * s, 0.0f);
    g.setColour(findColour(accentDarkColourId));
    g.fillEllipse(cx - body, cy - body, 2 * body, 2 * body);

    const float a = kPointerStart + float(value_) * kRadiansPerStep;
    juce::Path pointer;
    pointer.startNewSubPath(cx + 0.1f * s * std::cos(a), cy + 0.1f * s * std::sin(a));
    pointer.lineTo(cx + 0.325f * s * std::cos(a), cy + 0.325f * s * std::sin(a));
    g.setColour(valueColour);
    g.strokePath(pointer, stroke);
}

void KULToolbarKnob::mouseEnter(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    editor_.showHelp(helpTitle_, helpText_);
}

void KULToolbarKnob::mouseExit(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    // Leaving ends a run of wheel steps, so the next one begins a new gesture. A drag goes on
    // outside the knob and keeps its gesture until the button is released.
    if (!dragging_) gesture_ = false;
    editor_.hideHelp();
}

void KULToolbarKnob::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    if (e.mods.isLeftButtonDown()) {
        dragging_ = true;
        moved_ = false;
    }
    lastDistance_ = 0.0f;
}

void KULToolbarKnob::mouseDrag(const juce::MouseEvent& e) {
    if (!isEnabled() || !dragging_) return;
    const float d = float(e.getDistanceFromDragStartY());
    float delta = d - lastDistance_;
    if (e.mods.isShiftDown()) delta = delta > 0.0f ? 1.0f : (delta < 0.0f ? -1.0f : 0.0f);
    lastDistance_ = d;
    const float a = std::abs(delta);
    // The factor rises without a jump from 1 at 2 pixels to 5 at 17. A move of 8 pixels gives 2.6,
    // so dragging down by 8 from 100 leads to 79.2, stored as 79. With Shift the distance is 1 and
    // so is the factor.
    const float factor = a <= 2.0f ? 1.0f : (a >= 17.0f ? 5.0f : 0.26666668f * a + 0.46666664f);
    const float next = juce::jlimit(0.0f, 255.0f, float(value_) - factor * delta);
    if (next == float(value_)) return;
    // The first event of a press that changes the value begins the gesture, also when the
    // press started at a limit and its first moves changed nothing.
    const bool first = !moved_;
    moved_ = true;
    value_ = toValue(next);
    fine_ = next;
    if (first) gesture_ = true;
    if (onValueChange) onValueChange(value_, first);
    repaint();
}

void KULToolbarKnob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
    if (!isEnabled() || !std::isfinite(wheel.deltaY)) return;
    // Small wheel moves add up here: from 0, three moves of 0.004 give 0.4, 0.8 and 1.2, and only
    // the third changes the value.
    fine_ += wheel.deltaY * 100.0f;
    const unsigned char v = toValue(std::trunc(fine_));
    if (v == value_) return;
    value_ = v;
    const bool begins = !gesture_;
    gesture_ = true;
    if (onValueChange) onValueChange(v, begins);
    repaint();
}

void KULToolbarKnob::mouseUp(const juce::MouseEvent& e) {
    if (gesture_) gesture_ = false;
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    dragging_ = false;
    if (e.getNumberOfClicks() >= 2) {
        value_ = defaultValue_;
        fine_ = float(defaultValue_);
        if (onValueChange) onValueChange(defaultValue_, false);
        repaint();
    }
}
