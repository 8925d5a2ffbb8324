/*
 * Shows one of a type's named values in a box or a tab and lets the user pick another from a menu.
 * A new value arrives either through update, from outside, or through handleValueMenuResult, which
 * also pushes a set transaction; both end in updateValueText, which looks up the text that paint
 * draws. Snapshots feed a level between 0 and 1 that tints the outline. A left press sets pressed_
 * and menuOpen_, and the menu's result handler clears them, because mouseUp stands back while the
 * menu is open. The box geometry is computed in paint, controlArea and valueMenuArea alike, so a
 * change to one must be made in the others.
 */
#include "editor/components/kul_param_selector.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_popup_menus.h"

#include <cmath>


KULParamSelector::KULParamSelector(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : KULParamComponent(e, coords, param) {
    setOpaque(true);
    setBufferedToImage(true);
    // Without a type these flags keep their false defaults: the plain box is drawn, snapshots are
    // ignored and the value menu is empty.
    if (auto const* type = param.type) {
        moduleTypeLook_ = type->tag == METAPATCH_TAG_MODULE_TYPE;
        valueSource_ = type->tag == METAPATCH_TAG_VALUE_SOURCE;
        gateSource_ = type->tag == METAPATCH_TAG_GATE_SOURCE;
        triggerSource_ = type->tag == METAPATCH_TAG_TRIGGER_SOURCE;
        hasFeedback_ = valueSource_ || gateSource_ || triggerSource_;
        fullNames_ = valueSource_ && coords.section == PATCH_SECTION_MAPPINGS;
    }
    updateValueText();
}

KULParamSelector::~KULParamSelector() { stopTimer(); }

// A running timer is not restarted, so a burst of requests ends in one repaint about 30 ms after
// the first instead of being pushed back by each new one.
void KULParamSelector::deferredRepaint() {
    ++repaintRequests_;
    if (!isTimerRunning()) startTimer(30);
}

void KULParamSelector::timerCallback() {
    stopTimer();
    repaint();
}

// The value comes from outside, so no transaction is pushed here; pushing one would echo the
// change back.
void KULParamSelector::update(unsigned char v, int) {
    value_ = v;
    updateValueText();
}

void KULParamSelector::updateValueText() {
    auto const* type = param_.type;
    if (type == nullptr || type->values == nullptr) {
        valueValid_ = false;
        valueText_ = {};
        return;
    }
    // The row index must be checked before the table is read: with a value_count of 5, values 0 to
    // 4 pass and 5 does not. Other methods rely on valueValid_ before they index the table.
    valueValid_ = value_ >= 0 && uint64_t(value_) < type->value_count;
    if (!valueValid_) return;  // drawn faded with the last valid text
    auto const& row = type->values[value_];
    valueText_ = KULText(fullNames_ ? row.name : row.short_name);
    deferredRepaint();
}

void KULParamSelector::moduleFocusDidChange(bool focused) {
    moduleFocused_ = focused;
    repaint();
}

void KULParamSelector::updateFeedbackWithSnapshot(patch_snapshot_t const& s) {
    if (!hasFeedback_) return;
    // Starting from the current level means that a value outside its source range leaves the light
    // as it was.
    float level = feedbackLevel_;
    if (valueSource_ && value_ >= 0 && value_ < int(PATCH_SNAPSHOT_VALUE_SOURCES)) {
        const float f = s.value_sources[value_];
        // NaN and infinities become 0, since a NaN level would differ from itself at every
        // snapshot and keep asking for repaints.
        level = std::isfinite(f) ? juce::jlimit(0.0f, 1.0f, f) : 0.0f;
    } else if (gateSource_ && value_ >= 0 && value_ < int(PATCH_SNAPSHOT_GATE_SOURCES)) {
        level = s.gate_flags[value_] != 0 ? 1.0f : 0.0f;
    } else if (triggerSource_ && value_ >= 0 && value_ < int(PATCH_SNAPSHOT_TRIGGER_SOURCES)) {
        // Unsigned subtraction survives a wrap of the block counter: block time 5 and trigger time
        // 0xFFFFFFFB give 10 elapsed.
        const uint32_t elapsed = s.block_time - s.trigger_times[value_];
        // A trigger fades linearly: 1 elapsed gives 0.998, 250 gives 0.5, 499 gives 0.002. At 0
        // the light is off, and so it is from 500 on, which also covers a trigger time ahead of
        // the block time, as that wraps to a huge number.
        level = elapsed >= 1 && elapsed <= 499 ? 1.0f - 0.002f * float(elapsed) : 0.0f;
    }
    if (level != feedbackLevel_) {
        feedbackActive_ = true;
        feedbackLevel_ = level;
        deferredRepaint();
    }
}

// The level itself is kept; paint ignores it while feedbackActive_ is off.
void KULParamSelector::clearFeedback() {
    if (!hasFeedback_ || !feedbackActive_) return;
    feedbackActive_ = false;
    deferredRepaint();
}

// A height of 40 gives 12; below 37 the size stays at 11, close to the 11.1 that the formula gives
// at 37.
float KULParamSelector::fontSize() const { return getHeight() >= 37 ? 0.3f * float(getHeight()) : 11.0f; }

// Padding plus font size, cut to whole pixels: 5 + 11 = 16 at the smallest font, and 5.4 + 12 = 17
// at a height of 40.
int KULParamSelector::boxHeightFor() const {
    const float e = fontSize();
    return int(std::max(5.0f, 0.45f * e) + e);
}

// The area that counts as the control for hover help. At a height of 40 the tab look gives 36 / 2
// + 8 = 26 pixels from y 2, and the box look gives 17 pixels from (36 - 17) / 2 + 2 = 11.
juce::Rectangle<int> KULParamSelector::controlArea() const {
    auto const b = getLocalBounds();
    if (moduleTypeLook_)
        return {b.getX() + 2, b.getY() + 2, std::max(0, b.getWidth() - 4), std::max(0, b.getHeight() - 4) / 2 + 8};
    const int bh = boxHeightFor();
    const int by = b.getY() + (std::max(0, b.getHeight() - 4) - bh) / 2 + 2;
    return {b.getX() + 2, by, std::max(0, b.getWidth() - 4), bh};
}

void KULParamSelector::refreshHover(juce::Point<int> p, bool force) {
    const bool own = valueValid_ && param_.type != nullptr;
    // The row is taken only for a valid value; any other index could point outside the table.
    auto const* row = own ? &param_.type->values[value_] : nullptr;
    showControlHelp(controlArea().contains(p), force, hoverOnControl_, own, row ? KULText(row->name) : juce::String(),
                    row ? KULText(row->description) : juce::String());
}

void KULParamSelector::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    refreshHover(e.getPosition(), true);
    deferredRepaint();
}

void KULParamSelector::mouseMove(juce::MouseEvent const& e) { refreshHover(e.getPosition(), false); }

void KULParamSelector::mouseExit(juce::MouseEvent const& e) {
    KULParamComponent::mouseExit(e);
    hoverOnControl_ = false;
    deferredRepaint();
}

// The tab look gives an area from 2 to 18 pixels below the component's top, as local bounds start
// at 0. The box look follows the drawn box. A component with a transform gets the area half its
// height lower.
juce::Rectangle<int> KULParamSelector::valueMenuArea() const {
    auto const b = getLocalBounds();
    auto const screen = getScreenPosition();
    int top, height;
    if (moduleTypeLook_) {
        const int offset = std::min(b.getY() + 2, 18);
        top = screen.y + offset, height = 18 - offset;
    } else {
        const int bh = boxHeightFor();
        top = screen.y + b.getY() + 2 + (std::max(0, b.getHeight() - 4) - bh) / 2;
        height = bh;
    }
    if (isTransformed()) top += getHeight() / 2;
    return {screen.x + b.getX() + 2, top, std::max(0, b.getWidth() - 4), std::max(1, height)};
}

juce::PopupMenu KULParamSelector::buildValueMenu() {
    if (param_.type == nullptr) return {};
    // The value is clamped before the cast, because a cast alone would wrap 256 to 0 and mark the
    // wrong entry.
    return KULPopupMenuFromOrdinalType(*param_.type, (unsigned char)juce::jlimit(0, 255, value_), patchRecord(), 256, nullptr);
}

// JUCE reports a dismissed menu as 0, so that result only resets the press and hover state.
// mouseUp does nothing while the menu is open, which makes this the place where pressed_ ends.
void KULParamSelector::handleValueMenuResult(int r) {
    menuOpen_ = false, pressed_ = false, hovered = false;
    leaveHover();
    hoverOnControl_ = false;
    if (r > 0) {
        // Bit 0x100 is stripped, so 0x105 and 5 both mean value 5, and 256 can stand for value 0,
        // which a bare 0 could not. Values from 129 up and the current value push nothing.
        const int v = r & ~0x100;
        if (v < 129 && v != value_) {
            value_ = v;
            pushSetParamTransaction((unsigned char)v);
            updateValueText();
            return;
        }
    }
    deferredRepaint();
}

void KULParamSelector::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    // Tested before the left button, because on macOS a control-click is a left press that also
    // counts as a popup request.
    if (e.mods.isPopupMenu()) {
        leaveHover();
        hoverOnControl_ = false;
        showMenu(buildContextMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamSelector&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    deferredRepaint();
    if (param_.type == nullptr) return;
    // Set before the menu is shown, so that the release of this same press cannot clear pressed_
    // under the open menu.
    menuOpen_ = true;
    showMenu(buildValueMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamSelector&>(c).handleValueMenuResult(r); },
             valueMenuArea(), 16);
}

void KULParamSelector::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    // JUCE keeps sending drags to the component where the press began, so hovering has to be
    // worked out from the position.
    const bool over = reallyContains(e.getPosition(), false);  // the event's own position
    if (over != hovered) {
        hovered = over;
        deferredRepaint();
    }
}

void KULParamSelector::mouseUp(juce::MouseEvent const& e) {
    if (!isEnabled() || menuOpen_ || !e.mods.isLeftButtonDown()) return;
    pressed_ = false;
    deferredRepaint();
}

juce::PopupMenu KULParamSelector::buildContextMenu() {
    juce::PopupMenu menu;
    menu.addItem(1, "Reset");
    // Values 12 to 27 read MOD1 to MOD16 (12 - 11 = 1), and 28 to 41 all read MTX.
    if (valueSource_ && value_ >= 12 && value_ <= 41)
        menu.addItem(2, "Go to " + juce::String(value_ <= 27 ? "MOD" + juce::String(value_ - 11) : juce::String("MTX")));
    if (valueSource_)
        editor.populateMenuWithMappingSettingsForValueSource(menu, (metapatch_type_value_source_t)value_, true,
                                                             "MIDI Mapping for %N");
    return menu;
}

// The range is tested again because the value may have changed while the menu was open. Module
// indices count from 0, so value 12, shown as MOD1, focuses index 0. Other results are ignored
// here.
void KULParamSelector::handleContextMenuResult(int r) {
    if (r == 1) {
        pushResetParamTransaction();
    } else if (r == 2 && valueSource_ && value_ >= 12 && value_ <= 41) {
        if (value_ <= 27) editor.focusOnModule({PATCH_SECTION_MOD, (unsigned char)(value_ - 12)});
        else editor.focusOnModule({PATCH_SECTION_GENERAL, 6});
    }
}

void KULParamSelector::paint(juce::Graphics& g) {
    if (moduleTypeLook_) return paintModuleType(g);
    g.fillAll(findColour(panelBackgroundColourId));
    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    const float e = fontSize();
    const float m = std::max(5.0f, 0.45f * e);
    boxX_ = x + 3;
    boxHeight_ = int(m + e);
    boxY_ = y + (std::max(0, h - 4) - boxHeight_) / 2 + 2;
    boxWidth_ = std::max(0, w - 4) - 2;
    // Serves as corner radius, line width and half the arrow's height: 2 at font size 11, 3.6 at
    // 20.
    const float u = std::max(2.0f, 0.18f * e);
    const juce::Rectangle<float> box{float(boxX_), float(boxY_), float(boxWidth_), float(boxHeight_)};
    const bool active = pressed_ && hovered;
    if (active) {
        g.setColour(findColour(accentDarkColourId));
        g.fillRoundedRectangle(box, u);
    }
    // Outside a press the outline and arrow blend towards the accent by the feedback level; a
    // level of 0.5 lands halfway.
    auto unpressed = controlOutlineColour(false, hovered);
    if (!pressed_ && feedbackActive_ && hasFeedback_)
        unpressed = unpressed.interpolatedWith(findColour(accentDarkColourId), feedbackLevel_);
    g.setColour(pressed_ ? controlOutlineColour(true, hovered) : unpressed);
    g.drawRoundedRectangle(box, u, u);
    const float R = box.getRight(), C = box.getCentreY(), a = std::max(9.0f, 0.8f * e);
    juce::Path arrow;
    arrow.addTriangle(R - a, C - u, R - 0.33f * a, C - u, R - 0.66f * a, C + u);
    g.setColour(active ? findColour(accentDarkTextColourId) : unpressed);
    g.fillPath(arrow);
    // Takes the same amount off the text area's top and bottom, so its centre stays put as the
    // padding grows; it is 0 at the smallest font.
    const int k = std::max(0, int(m - 5));
    g.setColour(findColour(active ? accentDarkTextColourId : mainTextColourId).withMultipliedAlpha(valueValid_ ? 1.0f : 0.25f));
    g.setFont(KULParamFont(e));
    g.drawText(valueText_,
               juce::Rectangle<int>(x + 2 + int(m), y + 2 + (std::max(0, h - 4) - 16) / 2 + k,
                                    std::max(0, std::max(7, w - 4) - 7 - 2 * int(m)), std::max(0, 16 - 2 * k)),
               juce::Justification::centredLeft, true);
}

void KULParamSelector::paintModuleType(juce::Graphics& g) {
    g.fillAll(findColour(panelBackgroundColourId));
    const int x = 0, y = 0, w = getWidth();
    const int w4 = std::max(4, w - 4);
    // Focus swaps the two accents, and a press under the pointer runs from one to the other over
    // the top 10 pixels.
    auto const base = findColour(moduleFocused_ ? accentDarkColourId : accentLightColourId);
    auto const other = findColour(moduleFocused_ ? accentLightColourId : accentDarkColourId);
    const bool active = hovered && pressed_;
    if (active) g.setGradientFill(juce::ColourGradient(base, float(x + 2), float(y), other, float(x + 2), float(y + 10), false));
    else g.setColour(base);
    // Starting at -4 pushes the upper rounded corners out of view, so the tab hangs from the top
    // edge and ends at y 18.
    g.fillRoundedRectangle(juce::Rectangle<float>(float(x + 4), -4.0f, float(w4 - 4), float(std::max(0, y + 22))), 2.0f);
    auto const ink = findColour(active ? accentDarkTextColourId : accentLightTextColourId);
    g.setColour(ink.withMultipliedAlpha(valueValid_ ? 1.0f : 0.25f));
    g.setFont(KULParamFont(10.0f, -0.04f));
    // The text stops short of the arrow: at a width of 60 it ends at x 44 and the arrow begins at
    // 47.
    g.drawFittedText(valueText_, x + 7, y + 2, std::max(0, w - 23), 16, juce::Justification::centredLeft, 1);
    juce::Path arrow;
    arrow.addTriangle(float(x + w4 - 9), float(y + 8), float(x + w4 - 3), float(y + 8), float(x + w4 - 6), float(y + 12));
    g.setColour(ink);
    g.fillPath(arrow);
}
