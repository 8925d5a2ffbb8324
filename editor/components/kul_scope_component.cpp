/*
 * Plots the recent history of one value source as a trace that scrolls from right to left, one
 * sample per pixel. Snapshots feed a ring buffer between tail and head, and paint() draws it from
 * the newest sample backwards. paint() also decides whether the trace is flat, and
 * updateFeedbackWithSnapshot() uses that to stop adding samples while nothing changes. The source
 * is either picked in the menu or follows the focused module; switching to a different one empties
 * the history, so values of two sources never share a trace.
 */
#include "editor/components/kul_scope_component.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_component.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/generated/metapatch_types.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned char kPitchBend = 7;
constexpr unsigned char kVelocityEnvelope = 11;
constexpr unsigned char kFirstModulatorOutput = 12;
constexpr unsigned char kLastModulatorOutput = 27;
constexpr unsigned kFirstModulatorModule = 16;
// Keeps the id of value 0 at 256, distinct from the 0 of a dismissed menu.
constexpr unsigned kMenuIdBase = 256;

}  // namespace

KULScopeComponent::KULScopeComponent(KULEditor& editor)
    : editor_(editor), titleFont_(KULFont(11.0f, juce::Font::bold, -0.02f)) {
    // A path point takes three floats, a marker and two coordinates. The four spare points cover
    // the closing baseline, so paint() need not grow the path.
    trace_.preallocateSpace(3 * (int(kMaxSamples) + 4));
}

uint32_t KULScopeComponent::capacity() const {
    // This limit has to stay below kRingSize, because a completely full ring would have head equal
    // to tail and read as empty.
    return uint32_t(std::min<uint64_t>(plotWidth, kMaxSamples));
}

uint32_t KULScopeComponent::sampleCount() const {
    return head >= tail ? head - tail : head + kRingSize - tail;
}

// Index 0 is the oldest sample; i must be below sampleCount().
float KULScopeComponent::sample(uint32_t i) const { return history[(tail + i) % kRingSize]; }

void KULScopeComponent::clearHistory() {
    head = tail = 0;
    flatTrace = false;
}

void KULScopeComponent::setValueSource(metapatch_type_value_source_t source) {
    followsFocus = false;
    valueSource = source;
    bipolar = source == kPitchBend;
    clearHistory();
    updateTitle();
}

// Maps section 0 slot 1 to the velocity envelope and slots 0 to 15 of section 3 to sources 12 to
// 27, so slot 5 gives 17. Other modules leave the source as it is, and an unchanged source keeps
// its trace. Callers refresh the title afterwards.
void KULScopeComponent::applyFocusRule(metapatch_module_coords_t module) {
    unsigned char source = valueSource;
    if (module.section == 0 && module.slot == 1)
        source = kVelocityEnvelope;
    else if (module.section == 3 && module.slot < kLastModulatorOutput - kFirstModulatorOutput + 1)
        source = (unsigned char)(kFirstModulatorOutput + module.slot);
    if (source == valueSource) return;
    valueSource = source;
    bipolar = false;
    clearHistory();
}

void KULScopeComponent::followFocus() {
    followsFocus = true;
    applyFocusRule(lastFocusedModule);
    updateTitle();
}

void KULScopeComponent::moduleDidFocus(metapatch_module_coords_t module) {
    if (module.section == lastFocusedModule.section && module.slot == lastFocusedModule.slot) return;
    // Recorded even while a fixed source is shown, so that followFocus() can pick up the latest
    // module at once.
    lastFocusedModule = module;
    if (!followsFocus) return;
    applyFocusRule(module);
    updateTitle();
}

void KULScopeComponent::updateTitle() {
    if (valueSource >= kNoSource || valueSource >= metapatch_type_value_source.value_count) return;
    auto const& entry = metapatch_type_value_source.values[valueSource];
    helpTitle = KULText(entry.name);
    helpText = KULText(entry.description);
    // The asterisk marks a source that follows the focus.
    title = followsFocus ? helpTitle + "*" : helpTitle;
    repaint();
}

void KULScopeComponent::updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) {
    if (plotWidth == 0 || valueSource >= kNoSource) return;
    float x = snapshot.value_sources[valueSource];
    // Once set, this holds until the source is chosen anew or its module changes, so the scale
    // does not jump back when the value turns positive.
    if (!bipolar && !(x >= 0.0f)) bipolar = true;  // negative or not a number
    if (!std::isfinite(x)) x = 0.0f;
    const uint32_t n = sampleCount();
    // A flat trace stops scrolling until the value moves a pixel away from its newest sample,
    // the one the flatness was measured from.
    if (n > 0 && flatTrace && std::fabs(x - sample(n - 1)) < threshold) return;
    flatTrace = false;
    // A full trace gives up its oldest sample first, so the count stays at capacity().
    if (n >= capacity()) tail = (tail + 1) % kRingSize;
    history[head] = x;
    head = (head + 1) % kRingSize;
    repaint();
}

void KULScopeComponent::clearFeedback() {
    clearHistory();
    repaint();
}

void KULScopeComponent::patchDidUpdate(patch_update_t const& update) {
    if (valueSource < kFirstModulatorOutput || valueSource > kLastModulatorOutput) return;
    // Source 14 looks at modules[16 + 2]. Smaller changes than PATCH_UPDATE_SEVERAL keep the
    // trace.
    if (update.modules[kFirstModulatorModule + (valueSource - kFirstModulatorOutput)] < PATCH_UPDATE_SEVERAL) return;
    bipolar = false;
    clearHistory();
}

void KULScopeComponent::resized() {
    const uint64_t w = uint64_t(std::max(getWidth(), 0));
    // Samples map to pixel columns, so a new width starts over; a new height only changes the
    // threshold.
    if (w != plotWidth) {
        plotWidth = w;
        clearHistory();
    }
    threshold = getHeight() > 0 ? 1.0f / float(getHeight()) : 0.001f;
}

int KULScopeComponent::yOf(float v, int h) const {
    // Bipolar values from -1 to 1 are squeezed into 0 to 1. At h = 100, 0.25 lands on row 75
    // unipolar and on row 37 bipolar.
    const float u = bipolar ? v / 2.0f + 0.5f : v;
    // Stored samples are finite; a wild value is kept within a few plot heights so that the
    // pixel stays a small integer.
    const float y = std::clamp((1.0f - u) * float(h), -4.0f * float(h) - 4.0f, 5.0f * float(h) + 4.0f);
    return int(y);
}

void KULScopeComponent::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    g.fillAll(findColour(accentDarkColourId));
    g.setColour(findColour(accentLightColourId));
    g.setFont(titleFont_);
    g.drawText(title, juce::Rectangle<int>(2, 2, std::max(w - 4, 0), std::max(std::min(h - 4, 16), 0)),
               juce::Justification::centredLeft, true);
    const uint32_t n = sampleCount();
    if (n == 0) return;

    trace_.clear();
    const float newest = sample(n - 1);
    int x = w - 1;
    trace_.startNewSubPath(float(x), float(yOf(newest, h)));
    bool inRun = true;
    uint32_t run = 0;
    for (uint32_t k = 1; k < n; ++k) {
        const float v = sample(n - 1 - k);
        --x;
        trace_.lineTo(float(x), float(yOf(v, h)));
        // Counts samples close to the newest one without a break; a single outlier ends the run
        // for good. The trace is flat if the run covers all older samples, which also holds for a
        // lone sample.
        if (inRun && std::fabs(v - newest) < threshold)
            ++run;
        else
            inRun = false;
    }
    flatTrace = run == n - 1;
    // A trace that does not fill the width drops from its oldest sample to the zero line and
    // follows it to the left edge.
    if (uint64_t(n) < plotWidth) {
        const int y0 = bipolar ? h / 2 : h;
        trace_.lineTo(float(x), float(y0));
        trace_.lineTo(0.0f, float(y0));
    }
    g.setColour(findColour(accentDarkTextColourId));
    g.strokePath(trace_, juce::PathStrokeType(1.0f));
}

void KULScopeComponent::mouseEnter(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    editor_.showHelp(helpTitle, helpText);
}

void KULScopeComponent::mouseExit(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    editor_.hideHelp();
}

juce::PopupMenu KULScopeComponent::buildContextMenu() {
    auto* patch = reinterpret_cast<patch_t*>(editor_.currentPatch());
    // Following is shown as value 0, whose row carries the replaced first name. The patch is
    // dereferenced below, so the editor must have one.
    const unsigned char ticked = followsFocus ? 0 : valueSource;
    return KULPopupMenuFromOrdinalType(metapatch_type_value_source, ticked, *patch, kMenuIdBase,
                                       "Last focused modulator");
}

void KULScopeComponent::handleContextMenuResult(int result) {
    // The sign test is needed as well: -1, the id of submenu rows, has the 256 bit set.
    if (result <= 0 || (result & int(kMenuIdBase)) == 0) return;
    const int v = result - int(kMenuIdBase);
    if (v == 0) {
        followsFocus = true;
        applyFocusRule(lastFocusedModule);
        updateTitle();
    } else if (v >= 1 && v < int(kNoSource)) {
        setValueSource((metapatch_type_value_source_t)v);
    }
    repaint();
}

void KULScopeComponent::mouseDown(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    // The menu answers later, and the component may have been deleted by then; the safe pointer
    // turns null in that case.
    juce::Component::SafePointer<KULScopeComponent> self(this);
    juce::PopupMenu menu = buildContextMenu();
    menu.setLookAndFeel(&getLookAndFeel());
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withTargetComponent(this),
                     [self](int result) {
                         if (self != nullptr) self->handleContextMenuResult(result);
                     });
}
