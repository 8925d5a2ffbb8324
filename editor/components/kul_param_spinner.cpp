/*
 * Edits a whole number in four ways: arrow presses that repeat while held, vertical drags, a typed
 * entry and a reset. Steps, drags and typed numbers are kept within minimum_ and maximum_, stored
 * in value_ and pushed as a set transaction, while update takes values from outside without
 * pushing. A press that steps or drags counts as one gesture: gestureStarted_ records that
 * coalescence was switched on, and mouseUp or the destructor switches it off again. The text field
 * is a member that becomes a child only while editing_ is set, and it listens to the whole desktop
 * during that time so that a press elsewhere closes it.
 */
#include "editor/components/kul_param_spinner.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_timer.h"

#include <cmath>
#include <optional>

KULParamSpinner::FocusAwareTextEditor::FocusAwareTextEditor() = default;

// The desktop would otherwise keep a pointer to a destroyed listener.
KULParamSpinner::FocusAwareTextEditor::~FocusAwareTextEditor() {
    if (listening_) juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

// JUCE also calls this when a component higher up is moved to another parent. Comparing with
// listening_ keeps each registration paired with one removal.
void KULParamSpinner::FocusAwareTextEditor::parentHierarchyChanged() {
    juce::TextEditor::parentHierarchyChanged();
    const bool want = getParentComponent() != nullptr;
    if (want == listening_) return;
    listening_ = want;
    if (want) juce::Desktop::getInstance().addGlobalMouseListener(this);
    else juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

void KULParamSpinner::FocusAwareTextEditor::mouseDown(juce::MouseEvent const& e) {
    // Screen coordinates are used because an event from the desktop listener can be relative to
    // another component.
    const bool inside = getScreenBounds().contains(e.getScreenPosition());
    if (!inside) {
        if (onOutsidePress) onOutsidePress();
        return;
    }
    // A press on the field arrives twice, directly and through the desktop listener.
    if (e.eventTime == lastPress_) return;
    // The event time identifies the press; handling its second arrival would move the caret or
    // count clicks twice.
    lastPress_ = e.eventTime;
    // Keeps the text editor's own popup menu from opening.
    if (e.mods.isPopupMenu()) return;
    juce::TextEditor::mouseDown(e.getEventRelativeTo(this));
}

KULParamSpinner::KULParamSpinner(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : KULParamComponent(e, coords, param) {
    if (param.type != nullptr) {
        minimum_ = param.type->min;
        // Keeps the upper limit from falling below the lower one, which jlimit requires.
        maximum_ = std::max<int>(param.type->min, param.type->max);
    }
    setOpaque(true);
    // One press outside can trigger both callbacks; closeTextEditor ignores the second through
    // editing_.
    textEditor_.onOutsidePress = [this] { closeTextEditor(); };
    textEditor_.onFocusLost = [this] { closeTextEditor(); };
    updateValueText();
}

KULParamSpinner::~KULParamSpinner() {
    stopTimer();
    // Both callbacks capture this, so they are dropped before the members are torn down, when a
    // loss of focus could still call them.
    textEditor_.onOutsidePress = nullptr;
    textEditor_.onFocusLost = nullptr;
    // Destroyed in mid-gesture, the spinner gets no mouseUp, and the editor would be left
    // coalescing.
    if (gestureStarted_) editor.setTransactionCoalescence(false);
}

void KULParamSpinner::update(unsigned char v, int) {
    // A value that this spinner set itself and gets back causes no repaint.
    if (int(v) == value_) return;
    value_ = v;
    updateValueText();
}

void KULParamSpinner::updateValueText() {
    valueText_ = juce::String(value_);
    repaint();
}

juce::Rectangle<float> KULParamSpinner::boxArea() const {
    auto const b = getLocalBounds();
    // Centres a 16-pixel box: a height of 40 gives y 12. Below a height of 5 the offset stays at
    // -6, the value the formula reaches at 4.
    const int dy = b.getHeight() >= 5 ? (b.getHeight() - 20) / 2 + 2 : -6;
    return juce::Rectangle<int>(b.getX() + 10, b.getY() + dy, std::max(0, std::max(0, b.getWidth() - 6) - 14), 16).toFloat();
}

void KULParamSpinner::paint(juce::Graphics& g) {
    g.fillAll(findColour(panelBackgroundColourId));
    boxBounds_ = boxArea();
    if (pressed_) {
        g.setColour(findColour(accentDarkColourId));
        g.fillRoundedRectangle(boxBounds_, 2.0f);
    }
    g.setColour(controlOutlineColour(pressed_, hovered));
    g.drawRoundedRectangle(boxBounds_, 2.0f, 2.0f);
    g.setColour(findColour(pressed_ ? accentDarkTextColourId : mainTextColourId));
    g.setFont(KULParamFont(11.0f));
    g.drawText(valueText_, juce::Rectangle<float>(14.0f, boxBounds_.getY(), float(std::max(0, getWidth() - 6) - 28), 16.0f),
               juce::Justification::centredLeft, true);
    if (hovered || pressed_) {
        const float R = boxBounds_.getRight(), Y = boxBounds_.getY();
        auto arrow = [&](int direction) {
            // The arrow of the current drag direction is highlighted: 1 is up, -1 is down.
            if (dragDirection_ == direction) return findColour(accentDarkTextColourId);
            return findColour(pressed_ ? accentLightColourId : accentSoftColourId);
        };
        juce::Path up, down;
        up.addTriangle(R - 9, Y + 6, R - 3, Y + 6, R - 6, Y + 2);
        down.addTriangle(R - 9, Y + 10, R - 3, Y + 10, R - 6, Y + 14);
        g.setColour(arrow(1));
        g.fillPath(up);
        g.setColour(arrow(-1));
        g.fillPath(down);
    }
}

void KULParamSpinner::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    repaint();
}

void KULParamSpinner::mouseExit(juce::MouseEvent const& e) {
    KULParamComponent::mouseExit(e);
    repaint();
}

// At a limit the clamped value equals the old one, so holding an arrow there pushes no further
// transactions.
void KULParamSpinner::step(int delta) {
    const int next = juce::jlimit(minimum_, maximum_, value_ + delta);
    if (next == value_) return;
    value_ = next;
    pushSetParamTransaction((unsigned char)value_);
    updateValueText();
}

void KULParamSpinner::startRepeat(int ms) {
    // The due time is kept beside the timer so that timerCallback can recognise a tick that comes
    // too early.
    repeatDueMs_ = juce::Time::getMillisecondCounterHiRes() + ms;
    startTimer(ms);
}

void KULParamSpinner::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    if (e.mods.isPopupMenu()) {
        mouseExit(e);
        showMenu(buildContextMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamSpinner&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    repeatStep_ = 0, repeatTicks_ = 0, dragDirection_ = 0, gestureStarted_ = false;
    auto const box = boxArea().getSmallestIntegerContainer();
    // The arrows take the rightmost 10 pixels of the box, or all of a narrower one. The upper 8 of
    // its 16 rows step up, the rest step down.
    const int column = std::min(10, box.getWidth());
    auto const arrows = box.withLeft(box.getRight() - column);
    const auto p = e.getPosition();
    // Tested before the double click, so quick clicks on an arrow keep stepping instead of opening
    // the text field.
    if (column > 0 && arrows.contains(p)) {
        const int direction = p.y < arrows.getY() + box.getHeight() / 2 ? 1 : -1;
        // The first step is pushed before coalescence is on; the repeats and any drag that follow
        // are pushed while it is on.
        step(direction);
        gestureStarted_ = true;
        editor.setTransactionCoalescence(true);
        repeatStep_ = direction;
        startRepeat(400);
        // Taken after the step, so that a drag from here continues from the stepped value.
        dragStartValue_ = value_;
        pressed_ = true;
        repaint();
        return;
    }
    if (e.getNumberOfClicks() == 2) {
        showTextEditor();
        // With pressed_ off, mouseDrag ignores movement during the double click.
        pressed_ = false;
        return;
    }
    dragStartValue_ = value_;
    pressed_ = true;
    repaint();
}

void KULParamSpinner::timerCallback() {
    const int left = KULTimerRemainingMs(repeatDueMs_);
    if (left > 0) {  // an early tick: wait for the rest
        startTimer(left);
        return;
    }
    repeatTick();
}

// Ticks 1, 5 and 20 only change the pace and do not step. After the 400 ms wait, tick 1 sets 250
// ms, so the first repeated step comes about 650 ms after the press; ticks 2 to 4 step at that
// pace, 6 to 19 at 100 ms, and those from 21 on at 75 ms.
void KULParamSpinner::repeatTick() {
    ++repeatTicks_;
    if (repeatTicks_ == 1) return startRepeat(250);
    if (repeatTicks_ == 5) return startRepeat(100);
    if (repeatTicks_ == 20) return startRepeat(75);
    if (getTimerInterval() != 0) repeatDueMs_ = juce::Time::getMillisecondCounterHiRes() + getTimerInterval();
    step(repeatStep_);
    // Moves the drag's base along with the repeats, or a later drag would jump back to the value
    // at the press.
    dragStartValue_ = value_;
}

void KULParamSpinner::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown() || !pressed_) return;
    const bool wasHovered = hovered;
    hovered = reallyContains(e.getPosition(), false);
    const float dy = float(e.getDistanceFromDragStartY());
    // Ranges under 10 need 10 pixels per unit; wider ones are crossed in 127 pixels, so 0 to 127
    // moves by 1 per pixel.
    const float k = maximum_ - minimum_ < 10 ? 0.1f : float(maximum_ - minimum_) / 127.0f;
    const float offset = k * dy;
    // Screen y grows downwards, hence the minus. The cast cuts off the fraction: in a range of 0
    // to 4 from 3, 5 pixels down give 2.5 and thus 2, while 5 up give 3.5 and stay at 3.
    const int target = juce::jlimit(minimum_, maximum_, int(float(dragStartValue_) - offset));
    if (target != value_) {
        // The first change made by dragging ends the arrow's repeat, so the two do not both move
        // the value.
        stopTimer();
        value_ = target;
        pushSetParamTransaction((unsigned char)value_);
        updateValueText();
        if (!gestureStarted_) {
            gestureStarted_ = true;
            editor.setTransactionCoalescence(true);
        }
    }
    // Taken from the distance and not from the value, so the arrow lights up even at a limit.
    const int direction = offset > 0 ? -1 : (offset < 0 ? 1 : 0);
    // repaint only marks the area, so painting later sees the direction assigned below.
    if (direction != dragDirection_) repaint();
    dragDirection_ = direction;
    if (hovered != wasHovered) repaint();
}

void KULParamSpinner::mouseUp(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    dragDirection_ = 0;
    stopTimer();
    if (gestureStarted_) editor.setTransactionCoalescence(false);
    pressed_ = false;
    gestureStarted_ = false;
    repaint();
}

juce::PopupMenu KULParamSpinner::buildContextMenu() {
    juce::PopupMenu menu;
    menu.addItem(1, "Edit value...");
    menu.addItem(2, "Reset");
    return menu;
}

// A reset leaves value_ alone; the text changes once update delivers the new value.
void KULParamSpinner::handleContextMenuResult(int r) {
    if (r == 1) showTextEditor();
    else if (r == 2) editor.pushTransaction(patch_transaction_reset(coords_));
}

void KULParamSpinner::showTextEditor() {
    if (param_.type == nullptr || editing_) return;
    textEditor_.setFont(KULParamFont(11.0f, 0.0f));
    textEditor_.setText(juce::String(value_), juce::dontSendNotification);
    textEditor_.setSelectAllWhenFocused(true);
    // Lets Return and Escape pass from the field up to keyPressed below.
    textEditor_.setEscapeAndReturnKeysConsumed(false);
    auto b = boxArea().getSmallestIntegerContainer().expanded(2);
    textEditor_.setBounds(b.withWidth(std::max(0, b.getWidth())).withHeight(std::max(0, b.getHeight())));
    textEditor_.setLookAndFeel(&getLookAndFeel());
    // Adding the field gives it a parent, which registers its desktop listener. It must come
    // before the focus request, since a component that is not on screen cannot take the focus.
    addAndMakeVisible(textEditor_);
    textEditor_.moveCaretToEnd();
    editing_ = true;
    textEditor_.grabKeyboardFocus();
}

void KULParamSpinner::closeTextEditor() {
    if (!editing_) return;
    editing_ = false;
    // Removing the field may move the focus, which calls back here: editing_ is already off.
    removeChildComponent(&textEditor_);
}

namespace {
// A whole decimal number (an optional sign and at most nine digits, surrounding spaces
// allowed), or nothing: "", "abc", "7x" and overlong digits are no number.
std::optional<int> parseWholeNumber(juce::String const& text) {
    auto const t = text.trim();
    int i = 0, sign = 1;
    if (t.startsWithChar('-') || t.startsWithChar('+')) sign = t[0] == '-' ? -1 : 1, i = 1;
    const int digits = t.length() - i;
    // Nine digits reach at most 999999999, which fits an int, so the loop cannot overflow. A lone
    // sign has no digits and is refused.
    if (digits <= 0 || digits > 9) return std::nullopt;
    int v = 0;
    for (; i < t.length(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + int(t[i] - '0');
    }
    return sign * v;
}
}  // namespace

// Return tries to store the text before the field closes. Any other key that the field passes on,
// such as Escape, closes it and discards the text. The result is true in both cases, so the key
// goes no further.
bool KULParamSpinner::keyPressed(juce::KeyPress const& key) {
    if (!editing_) return false;
    if (key == juce::KeyPress::returnKey) {
        // Only a whole number within the range is stored; anything else changes nothing.
        if (auto n = parseWholeNumber(textEditor_.getText()); n && *n >= minimum_ && *n <= maximum_ && *n != value_) {
            value_ = *n;
            pushSetParamTransaction((unsigned char)value_);
            updateValueText();
        }
    }
    closeTextEditor();
    return true;
}
