/*
 * Draws a rotary control for a parameter in 0..127 and turns vertical drags into transactions. A
 * drag changes value_ locally, pushes each new value and holds one host gesture and one undo step
 * open from the first change until the release; update is ignored meanwhile. A bubble with the
 * formatted value lives in the knob's parent and follows hovering and dragging. Patch snapshots
 * add a second pointer for the modulated value, and the context menu creates mappings or jumps to
 * them by way of result codes that handleContextMenuResult decodes.
 */
#include "editor/components/kul_param_knob.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"

#include <cmath>

namespace {

// Screen angles are used with cos and sin, so they count clockwise from three o'clock because y
// points down. Value 0 sits at 126 degrees and value 127 at 414, which is 54.
constexpr float kStartAngle = 2.1991153f;   // screen angle of the value 0
constexpr float kSweep = 5.0265474f;        // 288 degrees
// JUCE measures arcs from twelve o'clock, hence a quarter turn more than kStartAngle: 2.199 +
// 1.571 = 3.770.
constexpr float kArcStart = 3.7699115f;     // the same in the framework's arc angles
constexpr float kArcEnd = 8.796459f;
// Also the middle of the arc range, straight up: 3.770 + 5.027 / 2 = 6.283. Bipolar value arcs
// start here.
constexpr float kTwoPi = 6.2831855f;

// Value sources of the matrix macros by parameter index of the matrix (11 is the morph).
constexpr unsigned char kMatrixMacroSource[15] = {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 0, 39, 40, 41};

// Keeps a NaN or an infinity from reaching the conversion to a byte, which would be undefined for
// it.
float finiteOrZero(float f) { return std::isfinite(f) ? f : 0.0f; }

}  // namespace

KULParamKnob::PopupDisplay::PopupDisplay(KULParamKnob& knob) : knob_(knob) {
    setAllowedPlacement(juce::BubbleComponent::left | juce::BubbleComponent::right);
    setAlwaysOnTop(true);
    font = KULParamFont(14.0f, -0.003f);
}

KULParamKnob::PopupDisplay::~PopupDisplay() = default;

void KULParamKnob::PopupDisplay::getContentSize(int& width, int& height) {
    width = int(font.getStringWidthFloat(text) + 18.0f);
    height = int(font.getHeight() * 1.6f);
}

void KULParamKnob::PopupDisplay::paintContent(juce::Graphics& g, int width, int height) {
    g.setFont(font);
    g.setColour(knob_.findColour(mainTextColourId, true));
    // 36 is JUCE's horizontallyCentred (4) plus verticallyCentred (32).
    g.drawFittedText(text, 0, 0, width, height, juce::Justification(36), 1);
}

KULParamKnob::KULParamKnob(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : KULParamComponent(e, coords, param), bubble_(*this) {
    auto const* type = param.type;
    bipolar_ = type != nullptr && type->bipolar != 0;
    if (type != nullptr && type->tag == METAPATCH_TAG_MACRO && coords.section == PATCH_SECTION_GENERAL) {
        // The alternate matrix has macros only at 0..13, one per matrix macro.
        if (coords.slot == 7 && coords.param < 14) macroSource_ = (unsigned char)(coords.param + 28);
        // The table holds 0 at index 11, so that parameter ends up with no macro source and
        // isMacro_ stays false. Index 12 gives 39.
        if (coords.slot == 6 && coords.param < 15) macroSource_ = kMatrixMacroSource[coords.param];
    }
    isMacro_ = macroSource_ != 0;
    bubble_.setLookAndFeel(&getLookAndFeel());
    // Works as a one-shot: the callback stops its own timer, and the bubble appears only if the
    // pointer is still over the knob.
    bubbleTimer_.callback = [this] {
        bubbleTimer_.stopTimer();
        if (hovered) showBubble();
    };
}

KULParamKnob::~KULParamKnob() {
    // A knob can be destroyed in the middle of a drag. Whatever it opened in the editor is closed
    // here, or later edits by other widgets would still be merged into its undo step.
    if (gestureOpen_) editor.endContinuousGesture(coords_);
    if (coalescing_) editor.setTransactionCoalescence(false);
    bubbleTimer_.callback = nullptr;
    bubbleTimer_.stopTimer();
    // The bubble is a child of the knob's parent and has to leave it before this object's members
    // are destroyed.
    hideBubble();
    bubble_.setLookAndFeel(nullptr);
}

void KULParamKnob::setupForMatrixView() {
    bubble_.setAllowedPlacement(juce::BubbleComponent::above);
    matrixView_ = true;
}

void KULParamKnob::deferredRepaint() {
    ++repaintRequests_;
    // A running timer is left alone, so a stream of requests yields a repaint about every 30 ms;
    // restarting it would put the repaint off for as long as requests kept coming.
    if (!isTimerRunning()) startTimer(30);
}

void KULParamKnob::timerCallback() {
    stopTimer();
    repaint();
    if (bubbleShown_) bubble_.repaint();
}

void KULParamKnob::update(unsigned char value, int) {
    // During a drag value_ is the authority. Accepting an incoming value here would move the
    // starting point of the next drag step.
    if (dragging_) return;
    value_ = value;
    ++repaintRequests_;
    repaint();
}

void KULParamKnob::showBubble() {
    bubbleShown_ = true;
    bubble_.setLookAndFeel(&getLookAndFeel());
    // Added to the parent so that the bubble can extend beyond the knob's own bounds. This comes
    // before updatePopupText, which positions the bubble only once it has a parent.
    if (auto* parent = getParentComponent()) parent->addChildComponent(bubble_);
    bubble_.setVisible(true);
    updatePopupText();
}

void KULParamKnob::hideBubble() {
    if (auto* parent = bubble_.getParentComponent()) parent->removeChildComponent(&bubble_);
    bubble_.setVisible(false);
    bubbleShown_ = false;
}

void KULParamKnob::updatePopupText() {
    auto const* type = param_.type;
    if (type == nullptr || type->format == nullptr) return;
    char buffer[256] = {};
    const int n = type->format(buffer, sizeof buffer, value_, coords_, patchBytes());
    // A formatter that returns 0 leaves the previous text in place.
    if (n == 0) return;
    // Ends the text even if the formatter filled the whole buffer.
    buffer[sizeof buffer - 1] = 0;
    bubble_.text = juce::String::fromUTF8(buffer);
    if (bubble_.getParentComponent() != nullptr) bubble_.setPosition(this, 15, 2);
}

void KULParamKnob::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    if (!isEnabled()) return;
    if (!bubbleTimer_.isTimerRunning()) bubbleTimer_.start(350);
}

void KULParamKnob::mouseExit(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    KULParamComponent::mouseExit(e);
    bubbleTimer_.stopTimer();
    hideBubble();
}

void KULParamKnob::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    if (e.mods.isPopupMenu()) {
        lastDragDistance_ = 0;
        // The slot may now hold a module without this parameter; then there is nothing to offer.
        if (!paramValidInPatch()) return;
        // Called directly to hide the help and the bubble and to stop the pending timer before the
        // menu opens.
        mouseExit(e);
        showMenu(buildContextMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamKnob&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) {
        lastDragDistance_ = 0;
        return;
    }
    dragging_ = true;
    dragMoved_ = false;
    lastDragDistance_ = 0;
    // A press shows the value at once instead of waiting out the 350 ms hover delay.
    if (!bubbleShown_) {
        bubbleTimer_.stopTimer();
        showBubble();
    }
}

void KULParamKnob::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled() || !dragging_) return;
    // Positive is downwards, so moving down lowers the value.
    const float d = float(e.getDistanceFromDragStartY());
    if (d != 0.0f) dragMoved_ = true;
    float step = d - lastDragDistance_;
    // With Shift held, an event counts as one pixel however far the mouse moved, which gives fine
    // control.
    if (e.mods.isShiftDown()) step = step > 0 ? 1.0f : (step < 0 ? -1.0f : 0.0f);
    // Stored even when the value cannot move, so after overshooting a limit the knob responds as
    // soon as the drag turns back.
    lastDragDistance_ = d;
    const float m = std::abs(step);
    // Faster movement counts for more: the factor is 1 up to 2 pixels per event, 5 from 17 pixels,
    // and linear between. Moving up 11 pixels gives 3.4, so 60 goes to 60 + 37.4 and is cut to 97.
    const float a = m <= 2.0f ? 1.0f : (m >= 17.0f ? 5.0f : 0.26666668f * m + 0.46666664f);
    const float target = juce::jlimit(0.0f, 127.0f, float(value_) - a * step);
    // A sideways move, or a push against 0 or 127, ends here without opening a gesture or pushing
    // a transaction.
    if (target == float(value_) || int(target) == int(value_)) return;
    value_ = (unsigned char)int(target);
    if (bubbleShown_) updatePopupText();
    deferredRepaint();
    // The gesture and the undo step start at the first change of value, so that a drag that
    // begins against a limit is still one gesture and one step.
    const bool first = !gestureOpen_;
    if (first) {
        editor.beginContinuousGesture(coords_);
        gestureOpen_ = true;
    }
    pushSetParamTransaction(value_);
    editor.updateContinuousGesture(coords_, value_);
    // Switched on after the first push, so that the first change begins a new undo step and the
    // later ones join it, not the step of an earlier edit.
    if (first && !coalescing_) {
        editor.setTransactionCoalescence(true);
        coalescing_ = true;
    }
}

void KULParamKnob::mouseUp(juce::MouseEvent const& e) {
    // Done ahead of the tests below, so a gesture that was opened is ended even when they return
    // early.
    if (gestureOpen_) {
        editor.endContinuousGesture(coords_);
        gestureOpen_ = false;
    }
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    const bool wasDragging = dragging_;
    dragging_ = false;
    // dragging_ is already false here, so an update that follows the reset is not ignored.
    if (e.getNumberOfClicks() == 2) {
        pushResetParamTransaction();
        value_ = param_.default_value;
        updatePopupText();
        deferredRepaint();
    }
    if (wasDragging && coalescing_) {
        editor.setTransactionCoalescence(false);
        coalescing_ = false;
    }
}

// Checks the parameter against the module now in the slot, not just the row the knob was built
// with, because the slot's module can change.
bool KULParamKnob::paramValidInPatch() const {
    auto const* module = metapatch_module(const_cast<KULParamKnob*>(this)->patchBytes(), coords_.section, coords_.slot);
    return module != nullptr && coords_.param < module->param_count && module->params[coords_.param].type != nullptr &&
           param_.type != nullptr;
}

juce::PopupMenu KULParamKnob::buildContextMenu() {
    juce::PopupMenu menu;
    // 32 stands for no free slot, since valid slots are 0 to 31.
    menuFreeSlot_ = 32;
    if (!paramValidInPatch()) return menu;
    patch_t& patch = patchRecord();
    menu.addItem(1, "Reset");
    const unsigned char free = metapatch_first_unassigned_mapping_slot(patch.sections);
    menuFreeSlot_ = free;
    const bool hasFree = free < 32;
    if (isMacro_ && hasFree) {
        // The result codes use separate ranges: 0x10000 adds a mapping from this macro, 0x40000
        // and 0x20000 jump to an existing mapping, 256 adds a mapping to this parameter, and 1
        // resets.
        menu.addSubMenu("Add mapping to...", KULPopupMenuForDestinationParam(255, 255, patch, 0x10000));
        auto go = KULPopupMenuForMappingsImplyingValueSource(macroSource_, patch, 0x40000);
        if (go.getNumItems() > 0) menu.addSubMenu("Go to...", go);
    }
    if (param_.type->continuous != 0) {
        if (hasFree)
            menu.addSubMenu("Add mapping from...",
                            KULPopupMenuFromOrdinalType(metapatch_type_value_source, 255, patch, 256, nullptr));
        auto go = KULPopupMenuForMappingsToParam(coords_, patch, 0x20000);
        if (go.getNumItems() > 0) menu.addSubMenu("Go to...", go);
    }
    return menu;
}

void KULParamKnob::writeMapping(unsigned slot, unsigned char const values[11]) {
    for (unsigned i = 0; i < 11; ++i) {
        editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MAPPINGS, (unsigned char)slot, (unsigned char)i}, values[i]));
        // Coalescence begins after the first byte, so the eleven transactions form one undo step
        // that is separate from the edit before them.
        if (i == 0) editor.setTransactionCoalescence(true);
    }
    editor.setTransactionCoalescence(false);
}

void KULParamKnob::handleContextMenuResult(int r) {
    if (r <= 0 || !paramValidInPatch()) return;
    unsigned char* p = patchBytes();
    const unsigned low = unsigned(r) & 0xFF;
    // A new mapping goes into the slot that was free when the menu opened; when that one has
    // been taken since (an undo, the host), into the first free one; never over a mapping.
    auto freeSlot = [&]() -> unsigned {
        // A slot whose first byte, the source, is 0 is free.
        if (menuFreeSlot_ < 32 && p[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * menuFreeSlot_] == 0)
            return menuFreeSlot_;
        return metapatch_first_unassigned_mapping_slot(p);
    };
    auto mappingWith = [&](unsigned char source, unsigned char module, unsigned char index, unsigned char out[11]) {
        auto const& mapping = metapatch_section[PATCH_SECTION_MAPPINGS].modules[0];
        // Starts from the schema defaults, with 0 for bytes the schema does not describe; the
        // first four bytes are then replaced.
        for (unsigned i = 0; i < 11; ++i) out[i] = i < mapping.param_count ? mapping.params[i].default_value : 0;
        out[0] = source, out[1] = module, out[2] = index, out[3] = 127;
    };
    if (r == 1) {
        pushResetParamTransaction();
    } else if (r & 0x20000) {
        if (low < 32) editor.focusOnModule({PATCH_SECTION_MAPPINGS, (unsigned char)low});
    } else if ((r & 0x10000) && isMacro_) {
        const unsigned module = (unsigned(r) >> 8) & 0xFF;
        const unsigned slot = freeSlot();
        if (low > 128 || slot >= 32) return;
        unsigned char values[11];
        mappingWith(macroSource_, (unsigned char)module, (unsigned char)low, values);
        writeMapping(slot, values);
    } else if ((r & 0x100) && param_.type->continuous != 0) {
        if (low > 46) return;
        auto const* module = metapatch_module(p, coords_.section, coords_.slot);
        if (module == nullptr) return;
        int position = -1;
        // A mapping stores the position in the module's mappable list, not the parameter number:
        // with a list of 4, 7, 9, parameter 7 is stored as 1. A parameter that is not in the list
        // cannot be a destination.
        for (uint64_t j = 0; j < module->mappable_count && j < 128; ++j)
            if (module->mappable[j] == coords_.param) {
                position = int(j);
                break;
            }
        const unsigned slot = freeSlot();
        if (position < 0 || slot >= 32) return;
        unsigned char values[11];
        mappingWith((unsigned char)low, patch_module_list_id(coords_.section, coords_.slot), (unsigned char)position, values);
        writeMapping(slot, values);
        editor.focusOnModule({PATCH_SECTION_MAPPINGS, (unsigned char)slot});
    } else if ((r & 0x40000) && low < 32 && isMacro_) {
        editor.focusOnModule({PATCH_SECTION_MAPPINGS, (unsigned char)low});
    }
}

void KULParamKnob::updateFeedbackWithSnapshot(patch_snapshot_t const& s) {
    unsigned char* p = patchBytes();
    unsigned char const* byte = patch_param(static_cast<unsigned char const*>(p), coords_);
    if (byte == nullptr) return;
    // The snapshot identifies its targets by byte offset within the patch, so the knob compares
    // the offset of its own byte. Negative entries are skipped, and the last match wins.
    const long offset = long(byte - p);
    bool found = false;
    unsigned char reported = modulatedValue_;
    for (size_t i = 0; i < PATCH_SNAPSHOT_MAPPING_ENTRIES; ++i)
        if (s.target_offsets[i] >= 0 && long(s.target_offsets[i]) == offset) {
            reported = s.target_values[i];
            found = true;
        }
    bool inUse = macroInUse_;
    if (isMacro_) {
        inUse = false;
        for (unsigned slot = 0; slot < PATCH_MAPPINGS_SLOTS; ++slot) {
            unsigned char const* m = p + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot;
            // Slots without a source are passed over. In the others the macro counts as used when
            // it is the source or the value in byte 9.
            if (m[0] != 0 && (m[0] == macroSource_ || m[9] == macroSource_)) inUse = true;
        }
        if (matrixView_ && inUse && macroSource_ >= 28 && macroSource_ <= 41) {
            // In the matrix view a macro in use shows its own live value, which replaces a match
            // found above. It is scaled from 0..1 and cut off: 0.5 becomes 63.
            const float v = juce::jlimit(0.0f, 1.0f, finiteOrZero(s.value_sources[macroSource_]));
            reported = (unsigned char)int(v * 127.0f);
            found = true;
        }
    }
    // Snapshots that would look the same cause no repaint; a differing value matters only while
    // feedback is found.
    const bool changed = found != feedbackActive_ || (found && reported != modulatedValue_) || inUse != macroInUse_;
    feedbackActive_ = found;
    if (found) modulatedValue_ = reported;
    macroInUse_ = inUse;
    if (changed) deferredRepaint();
}

void KULParamKnob::clearFeedback() {
    if (!feedbackActive_) return;
    feedbackActive_ = false;
    macroInUse_ = false;
    deferredRepaint();
}

float KULParamKnob::pointerAngle() const {
    float v = float(value_) / 127.0f;
    // 127 steps have no exact middle. The range catches just the value 64 (0.5039) and treats it
    // as 0.5, so a centred bipolar knob points straight up.
    if (bipolar_ && v > 0.5f && v < 0.507874f) v = 0.5f;
    return kStartAngle + kSweep * v;
}

void KULParamKnob::paint(juce::Graphics& g) {
    auto const background = findColour(panelBackgroundColourId);
    g.fillAll(background);
    const float v = float(value_) / 127.0f;
    const bool live = (feedbackActive_ || macroInUse_) && !matrixView_;
    juce::Colour arc = findColour(live ? complementSoftColourId : accentSoftColourId);
    juce::Colour pointer = findColour(live ? complementStrongColourId : accentStrongColourId);
    if (morphStyle) {
        const float t = feedbackActive_ ? float(modulatedValue_) / 127.0f : v;
        arc = findColour(accentSoftColourId).interpolatedWith(findColour(complementSoftColourId), t);
        // In this style the body is filled with the arc colour, so the pointer takes the
        // background colour to stand out.
        pointer = background;
    }
    auto const track = arc.interpolatedWith(background, 0.57f);
    float p = v;
    if (bipolar_ && v > 0.5f && v < 0.507874f) p = 0.5f;
    const float angle = kStartAngle + kSweep * p;

    auto area = getLocalBounds().toFloat().reduced(3.0f);
    if (area.getWidth() < 0 || area.getHeight() < 0) area = {area.getX(), area.getY(), 0, 0};
    const float s = std::min(area.getWidth(), area.getHeight());
    auto const c = area.getCentre();
    const float R = std::max(1.0f, 0.5f * s - 1.0f);
    const float T = std::max(1.5f, 0.045f * s) * 1.25f;
    auto radial = [&](float a, float r0, float r1) {
        return juce::Line<float>(c.x + r0 * std::cos(a), c.y + r0 * std::sin(a), c.x + r1 * std::cos(a), c.y + r1 * std::sin(a));
    };
    if (!matrixView_) {
        g.setColour(track.interpolatedWith(background, 0.5f));
        // Five ticks, 72 degrees apart around the top, span the same 288 degrees as the arc; the
        // outer two mark 0 and 127.
        for (int i = -2; i <= 2; ++i) {
            const float a = -juce::MathConstants<float>::halfPi + float(i) * 72.0f * juce::MathConstants<float>::pi / 180.0f;
            g.drawLine(radial(a, 0.55f * s, 0.7f * s - 2.0f), T);
        }
    }
    const float body = std::max(0.0f, R - 0.1f * s);
    g.setColour(morphStyle ? arc : track.interpolatedWith(background, 0.65f));
    g.fillEllipse(c.x - body, c.y - body, 2 * body, 2 * body);

    juce::PathStrokeType stroke(T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path trackPath;
    trackPath.addCentredArc(c.x, c.y, R, R, 0.0f, kArcStart, kArcEnd, true);
    g.setColour(track);
    g.strokePath(trackPath, stroke);
    const float end = kArcStart + kSweep * p;
    // A bipolar knob at its centre has no value arc. Otherwise the arc runs from the top towards
    // either side, while a unipolar one grows from the start.
    if (!bipolar_ || p != 0.5f) {
        juce::Path valuePath;
        if (bipolar_) valuePath.addCentredArc(c.x, c.y, R, R, 0.0f, kTwoPi, end, true);
        else valuePath.addCentredArc(c.x, c.y, R, R, 0.0f, kArcStart, end, true);
        g.setColour(arc);
        g.strokePath(valuePath, stroke);
    }
    if (feedbackActive_) {
        // The factor is the sweep divided by 127, and 4.7123885 is straight up, so the modulated
        // pointer follows the same scale and centre rule as the main one, which is drawn over it.
        float a = kStartAngle + 0.039579112f * float(modulatedValue_);
        const float mv = float(modulatedValue_) / 127.0f;
        if (bipolar_ && mv > 0.5f && mv < 0.507874f) a = 4.7123885f;
        g.setColour(pointer.withAlpha(0.35f));
        g.drawLine(radial(a, 0.1f * s, 0.325f * s), T);
    }
    g.setColour(pointer);
    g.drawLine(radial(angle, 0.1f * s, 0.325f * s), T);
    // Painted last to veil the whole knob: a matrix knob with neither feedback nor a macro in use
    // fades three quarters of the way into the background.
    if (matrixView_ && coords_.section == PATCH_SECTION_GENERAL && (coords_.slot == 6 || coords_.slot == 7) &&
        !feedbackActive_ && !macroInUse_)
        g.fillAll(background.withAlpha(0.75f));
}
