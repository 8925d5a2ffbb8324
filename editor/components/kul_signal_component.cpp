/*
 * Draws the patch's signal path as blocks joined by lines, and turns presses on a block into focus
 * or monitoring requests to the editor. The blocks lie over one background component, which reads
 * its owner's `levels` array and the block bounds each time it paints. Levels come from snapshots
 * once one has arrived; before that, and again after clearFeedback, six mixer levels are read from
 * the patch and the rest stay at zero. patchDidUpdate refreshes labels and bus placement, while
 * focus and monitor changes reach the blocks through setters that repaint only on a change.
 */
#include "editor/components/kul_signal_component.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_component.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned char kMainMixModule = 2;
constexpr unsigned char kAuxMixModule = 3;

// The constructor gives numbers 0 to 2 to the oscillator blocks and 3 to 7 to the effect blocks,
// so this cast relies on the enum keeping that order.
synth_dsp_monitor_point_t point(int p) { return synth_dsp_monitor_point_t(p); }

// The schema's entry for a module slot in the per-slot module list, or null.
metapatch_type_ordinal_value_t const* slotEntry(unsigned section, unsigned slot) {
    // Both limits are checked before the table is indexed. An id of 0xFF marks a slot without an
    // entry, and callers must handle the null.
    if (section >= 5 || slot >= 32) return nullptr;
    const unsigned id = metapatch.module_list_id[section][slot];
    if (id == 0xFF || metapatch.module_list_values == nullptr) return nullptr;
    return &metapatch.module_list_values[id];
}

// General modules lie PATCH_GENERAL_STRIDE bytes apart, counted from PATCH_GENERAL_OFFSET. The
// byte is scaled so that 127 gives 1.0 and 64 about 0.504.
float mixLevel(unsigned char const* patch, unsigned module, unsigned byte) {
    return float(patch[PATCH_GENERAL_OFFSET + module * PATCH_GENERAL_STRIDE + byte]) / 127.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Blocks

KULSignalComponent::ModuleComponent::ModuleComponent(KULEditor& editor, metapatch_module_coords_t c,
                                                     synth_dsp_monitor_point_t p)
    : editor_(editor), coords(c), monitorPoint(p), font_(KULFont(12.0f, juce::Font::bold, -0.03f)) {
    setOpaque(true);
    // mouseUp takes a timer that still runs for a click, so the timer is stopped before monitoring
    // starts. Left running, it would make the release after a long press move the focus as well.
    longPressTimer.callback = [this] {
        longPressTimer.stopTimer();
        editor_.setTransientMonitorPoint(monitorPoint);
    };
}

KULSignalComponent::ModuleComponent::~ModuleComponent() { longPressTimer.stopTimer(); }

void KULSignalComponent::ModuleComponent::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle = title;
    helpText = monitorPoint <= SYNTH_DSP_MONITOR_REVERB ? text + " (long press to monitor)" : text;
}

void KULSignalComponent::ModuleComponent::setLabel(juce::String const& text) {
    if (label == text) return;
    label = text;
    repaint();
}

void KULSignalComponent::ModuleComponent::setPresent(bool p) {
    if (present == p) return;
    present = p;
    repaint();
}

void KULSignalComponent::ModuleComponent::setFocused(bool f) {
    if (focused == f) return;
    focused = f;
    repaint();
}

void KULSignalComponent::ModuleComponent::setMonitored(bool m) {
    if (monitored == m) return;
    monitored = m;
    repaint();
}

void KULSignalComponent::ModuleComponent::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    const juce::Colour b = findColour(accentDarkColourId);
    juce::Colour f = findColour(accentLightColourId);
    juce::Colour t = findColour(accentLightTextColourId);
    juce::Colour o = findColour(accentDeepColourId);
    // An absent module keeps its place but is dimmed. The fill goes halfway to the background
    // first, then text and outline go halfway to that dimmed fill, so the order of the three
    // matters.
    if (!present) {
        f = f.interpolatedWith(b, 0.5f);
        t = t.interpolatedWith(f, 0.5f);
        o = o.interpolatedWith(f, 0.5f);
    }
    if (monitored) std::swap(f, t);
    g.fillAll(b);
    const juce::Rectangle<float> box(2.0f, 2.0f, float(std::max(w - 4, 0)), float(std::max(h - 4, 0)));
    g.setColour(f);
    g.fillRoundedRectangle(box, 2.0f);
    g.setColour(o);
    g.drawRoundedRectangle(box, 2.0f, focused ? 3.0f : 2.0f);
    g.setColour(t);
    g.setFont(font_);
    g.drawFittedText(label, juce::Rectangle<int>(3, 3, std::max(w - 6, 0), std::max(h - 6, 0)),
                     juce::Justification::centred, 1);
}

void KULSignalComponent::ModuleComponent::mouseEnter(const juce::MouseEvent&) {
    if (isEnabled()) editor_.showHelp(helpTitle, helpText);
}

void KULSignalComponent::ModuleComponent::mouseExit(const juce::MouseEvent&) {
    if (isEnabled()) editor_.hideHelp();
}

void KULSignalComponent::ModuleComponent::mouseDown(const juce::MouseEvent& e) {
    const auto mods = e.mods;
    // A press refused here starts no timer, so mouseUp finds none running and a right click does
    // not focus the module.
    if (!isEnabled() || !mods.isLeftButtonDown() || mods.isRightButtonDown()) return;
    longPressTimer.start(kLongPressMs);
}

// The timer's state is read before the timer is stopped, because it is the only record of whether
// the long press fired. A release at 150 ms therefore focuses the module, while one at 250 ms just
// ends the monitoring.
void KULSignalComponent::ModuleComponent::mouseUp(const juce::MouseEvent&) {
    // Every release ends a long press; only a release before it fired is a click.
    const bool wasClick = longPressTimer.isTimerRunning();
    longPressTimer.stopTimer();
    editor_.setTransientMonitorPoint(SYNTH_DSP_MONITOR_NONE);
    if (wasClick) editor_.focusOnModule(coords);
}

// ---------------------------------------------------------------------------------------------
// Connections

KULSignalComponent::BackgroundComponent::BackgroundComponent(KULSignalComponent& owner) : owner_(owner) {
    setOpaque(true);
}

// The owner's resized sets the background's bounds first, so this runs while the blocks still have
// their old bounds; the owner computes the area again at its end. The oscillator blocks are read,
// so the background must get no size before they exist.
void KULSignalComponent::BackgroundComponent::resized() { owner_.updateMixRepaintArea(); }

namespace {

// A silent line is dim (a quarter of the way from the background to the line colour), a full
// one bright.
juce::Colour levelColour(juce::Colour background, juce::Colour line, float v) {
    // The finite check comes first because std::clamp does not catch a NaN. A level of 0.5 ends
    // about 62% of the way to the line colour: a quarter, then half of what remains.
    const float l = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return background.interpolatedWith(line, 0.25f).interpolatedWith(line, l);
}

}  // namespace

juce::Colour KULSignalComponent::lineColour(float v) const {
    return levelColour(findColour(accentDarkColourId), findColour(accentDarkTextColourId), v);
}

// The order of `levels` is fixed by the indices used here: 0 to 2 run from the oscillators to
// Main, 3 to 9 along the Main bus, and 10 is its reverb send. 11 to 21 repeat this for Aux, so an
// Aux index is the Main one plus 11. 22 is the reverb return, 23 and 24 leave the panner, 25 and
// 26 enter the output. A snapshot's meters must come in the same order.
void KULSignalComponent::BackgroundComponent::paint(juce::Graphics& g) {
    auto& o = owner_;
    auto const& lv = o.levels;
    const juce::Colour background = o.findColour(accentDarkColourId);
    const juce::Colour lineInk = o.findColour(accentDarkTextColourId);
    g.fillAll(background);
    // This edge is exclusive, so lines start at right - 1 and end one pixel inside the next block,
    // where the blocks drawn on top hide their ends.
    auto right = [](juce::Component const& c) { return c.getX() + c.getWidth(); };
    auto mid = [](juce::Component const& c) { return c.getY() + c.getHeight() / 2; };
    auto hline = [&](int y, int x0, int x1, float v) {
        g.setColour(levelColour(background, lineInk, v));
        g.drawLine(float(x0), float(y) + 0.5f, float(x1), float(y) + 0.5f, 1.0f);
    };
    auto vline = [&](int x, int y0, int y1, float v) {
        g.setColour(levelColour(background, lineInk, v));
        g.drawLine(float(x) + 0.5f, float(y0), float(x) + 0.5f, float(y1), 1.0f);
    };
    auto line = [&](int x0, int y0, int x1, int y1, float v) {
        g.setColour(levelColour(background, lineInk, v));
        g.drawLine(float(x0), float(y0) + 0.5f, float(x1), float(y1) + 0.5f, 1.0f);
    };
    auto dot = [&](int x, int y, float v) {
        g.setColour(levelColour(background, lineInk, v));
        g.fillEllipse(float(x - 2), float(y - 2), 5.0f, 5.0f);
    };
    auto const& main = o.mainBlock;
    auto const& aux = o.auxBlock;
    auto const& pan = o.panBlock;
    auto const& reverb = o.reverbBlock;
    auto const& out = o.outBlock;
    int r[5];
    for (int j = 0; j < 5; ++j) r[j] = right(*o.effectBlocks[size_t(j)]);

    for (int i = 0; i < 3; ++i) {
        auto const& osc = *o.oscillatorBlocks[size_t(i)];
        line(right(osc) - 1, mid(osc), aux.getX() + 1, mid(aux), lv[size_t(11 + i)]);
    }
    for (int i = 0; i < 3; ++i) {
        auto const& osc = *o.oscillatorBlocks[size_t(i)];
        line(right(osc) - 1, mid(osc), main.getX() + 1, mid(main), lv[size_t(i)]);
    }
    // The Aux bus, its reverb send and junction.
    const int ya = mid(aux);
    // The two junctions sit 4 pixels either side of the middle between the last effect and the
    // panner. This keeps the vertical parts of the two reverb sends 8 pixels apart instead of on
    // top of each other.
    const int xa = (r[4] + pan.getX()) / 2 + 4;
    hline(ya, right(aux) - 1, r[0] + 1, lv[14]);
    // Each segment passes under the next effect and ends at its right edge. An effect that is not
    // on this bus leaves the line visible straight through its column.
    for (int j = 1; j < 5; ++j) hline(ya, r[j - 1] - 1, r[j] + 1, lv[size_t(14 + j)]);
    hline(ya, r[4] - 1, xa, lv[19]);
    hline(ya, xa, pan.getX() + 1, lv[20]);
    const int yaSend = mid(reverb) + reverb.getHeight() / 5;
    vline(xa, yaSend, ya, lv[21]);
    hline(yaSend, xa, reverb.getX() + 1, lv[21]);
    dot(xa, ya, lv[20]);
    // The Main bus, its reverb send and junction.
    const int yMain = mid(main);
    const int xm = (r[4] + pan.getX()) / 2 - 4;
    hline(yMain, right(main) - 1, r[0] + 1, lv[3]);
    for (int j = 1; j < 5; ++j) hline(yMain, r[j - 1] - 1, r[j] + 1, lv[size_t(3 + j)]);
    hline(yMain, r[4] - 1, xm, lv[8]);
    hline(yMain, xm, pan.getX() + 1, lv[9]);
    const int ymSend = mid(reverb) - reverb.getHeight() / 5;
    vline(xm, ymSend, yMain, lv[10]);
    hline(ymSend, xm, reverb.getX() + 1, lv[10]);
    dot(xm, yMain, lv[9]);
    // Reverb return, the panner's outputs and the output's inputs.
    const int xo = out.getX() - 10;
    hline(mid(reverb), right(reverb) - 1, xo, lv[22]);
    // The return runs down past the upper output line to the lower one, so it meets both at xo;
    // the dots drawn later mark these joints.
    vline(xo, mid(reverb), mid(out) + out.getHeight() / 4, lv[22]);
    const int yu = mid(out) - out.getHeight() / 4;
    const int yl = mid(out) + out.getHeight() / 4;
    hline(yu, right(pan) - 1, xo, lv[23]);
    hline(yl, right(pan) - 1, xo, lv[24]);
    hline(yu, xo, out.getX() + 1, lv[25]);
    dot(xo, yu, lv[25]);
    hline(yl, xo, out.getX() + 1, lv[26]);
    dot(xo, yl, lv[26]);
}

// ---------------------------------------------------------------------------------------------
// The view

KULSignalComponent::KULSignalComponent(KULEditor& editor)
    : editor_(editor),
      mainBlock(editor, {0, kMainMixModule}, SYNTH_DSP_MONITOR_MAIN),
      auxBlock(editor, {0, kAuxMixModule}, SYNTH_DSP_MONITOR_AUX),
      reverbBlock(editor, {0, 4}, SYNTH_DSP_MONITOR_REVERB),
      panBlock(editor, {0, kMainMixModule}, SYNTH_DSP_MONITOR_NONE),
      outBlock(editor, {0, 0}, SYNTH_DSP_MONITOR_NONE) {
    setOpaque(true);
    // The background is added first so that it lies beneath the blocks.
    addAndMakeVisible(background);
    for (int i = 0; i < 3; ++i) {
        oscillatorBlocks[size_t(i)] = std::make_unique<ModuleComponent>(
            editor, metapatch_module_coords_t{1, (unsigned char)i}, point(i));
        addAndMakeVisible(*oscillatorBlocks[size_t(i)]);
    }
    for (int j = 0; j < 5; ++j) {
        effectBlocks[size_t(j)] = std::make_unique<ModuleComponent>(
            editor, metapatch_module_coords_t{2, (unsigned char)j}, point(3 + j));
        addAndMakeVisible(*effectBlocks[size_t(j)]);
    }
    struct Fixed {
        ModuleComponent* block;
        char const* label;
        int generalSlot;  // -1: no help
    };
    // Pan has the module coordinates of Main, so a click on it focuses the Main mix and both
    // blocks show that focus. These five stay present, since only oscillator and effect slots go
    // through refreshSlotBlock.
    const Fixed fixed[] = {{&mainBlock, "Main", 2}, {&auxBlock, "Aux", 3}, {&reverbBlock, "Reverb", 4},
                           {&panBlock, "Pan", -1},  {&outBlock, "Out", -1}};
    for (auto const& f : fixed) {
        f.block->setLabel(f.label);
        f.block->setPresent(true);
        if (f.generalSlot >= 0)
            if (auto const* e = slotEntry(0, unsigned(f.generalSlot)))
                f.block->setHelp(KULText(e->name), KULText(e->description));
        addAndMakeVisible(*f.block);
    }
}

KULSignalComponent::~KULSignalComponent() = default;

// Ten columns of cw and three gaps of g, a third of a column each, share the width less 10. A view
// of 560 by 310 gives cw 50, g 16, bh 100, ym 150 and k 116.
void KULSignalComponent::resized() {
    const int W = getWidth(), H = getHeight();
    background.setBounds(getLocalBounds());
    const int wi = std::max(W - 10, 0);
    const int cw = wi / 11;
    const int g = wi / 33;
    const int t = std::max(H, 0) / 3;
    const int bh = t - 3;
    const int bw = cw - 6;
    const int ym = std::max(H - 10, 0) / 2;
    const int k = (2 * bh) / 3 + bh / 2;

    for (int i = 0; i < 3; ++i) oscillatorBlocks[size_t(i)]->setBounds(8, 5 + i * bh, bw, bh);
    int cursor = 5 + cw;
    // Every step takes its gap or column from what is left of the width.
    auto take = [&](int width) {
        const int x = cursor;
        // The step is limited to the width that is left and is never negative, so in a narrow view
        // the cursor stops instead of moving back.
        cursor += std::max(std::min(width, W - cursor), 0);
        return x;
    };
    take(g);
    const int mx = take(cw);
    const int yMain = ym + 2 - k;
    const int yAux = ym + 8;
    mainBlock.setBounds(mx + 2, yMain, bw, bh);
    auxBlock.setBounds(mx + 2, yAux, bw, bh);
    for (int j = 0; j < 5; ++j) {
        const int x = take(cw + 3) + 8;
        auto& block = *effectBlocks[size_t(j)];
        // With ym 150, bh 100 and k 116, the Main row starts at 36 and the Aux row at 158. An
        // effect on both buses is then 222 high and ends at 258, level with the bottom of the Aux
        // row. The default case starts at 97, halfway between the two rows.
        switch (busTypes[size_t(j)]) {
            case METAPATCH_FX_BUS_BOTH: block.setBounds(x, yMain, bw, bh + 6 + k); break;
            case METAPATCH_FX_BUS_MAIN: block.setBounds(x, yMain, bw, bh); break;
            case METAPATCH_FX_BUS_AUX: block.setBounds(x, yAux, bw, bh); break;
            default: block.setBounds(x, (2 * ym + 10 - k) / 2, bw, bh); break;
        }
    }
    take(g);
    const int px = take(cw);
    panBlock.setBounds(px + 15, ym - bh + 5, cw - 22, 2 * bh);
    const int rx = take(cw);
    reverbBlock.setBounds(rx + 4, ym - 2 * bh + 11, cw + 2, bh);
    take(g);
    outBlock.setBounds(cursor + 5, ym - bh + 5, cw - 16, 2 * bh);
    updateMixRepaintArea();
}

// Covers the lines from the oscillators to the mixers, the only ones that updateMixLevelsFromPatch
// changes. The owner's coordinates also suit the background, because it fills the owner from its
// origin.
void KULSignalComponent::updateMixRepaintArea() {
    auto const& first = *oscillatorBlocks[0];
    auto const& last = *oscillatorBlocks[2];
    const int x0 = first.getRight();
    const int y0 = first.getY();
    mixRepaintArea = juce::Rectangle<int>(x0, y0, std::max(mainBlock.getX() - x0, 0), std::max(last.getBottom() - y0, 0));
}

void KULSignalComponent::updateMixLevelsFromPatch(bool repaintChanges) {
    unsigned char const* patch = editor_.currentPatch();
    bool changed = false;
    for (unsigned i = 0; i < 3; ++i) {
        const float m = mixLevel(patch, kMainMixModule, i);
        const float a = mixLevel(patch, kAuxMixModule, i);
        changed = changed || levels[i] != m || levels[11 + i] != a;
        levels[i] = m;
        levels[11 + i] = a;
    }
    if (repaintChanges && changed) background.repaint(mixRepaintArea);
}

// Type 0 is an empty slot. It takes its texts from the schema's slot entry and is dimmed, as is a
// type for which no module is found. With no entry either, the old texts stay.
void KULSignalComponent::refreshSlotBlock(ModuleComponent& block, unsigned section, unsigned slot) {
    unsigned char const* patch = editor_.currentPatch();
    const unsigned type = metapatch_module_type(patch, section, slot);
    metapatch_module_t const* module = type != 0 ? metapatch_module(patch, section, slot) : nullptr;
    if (module != nullptr) {
        block.setLabel(KULText(module->short_name));
        block.setHelp(KULText(module->name), KULText(module->description));
    } else if (auto const* e = slotEntry(section, slot)) {
        block.setLabel(KULText(e->short_name));
        block.setHelp(KULText(e->name), KULText(e->description));
    }
    block.setPresent(module != nullptr);
    block.repaint();
}

void KULSignalComponent::patchDidUpdate(patch_update_t const& update) {
    // Once snapshots have set the levels, mixer edits are not copied from the patch, as that would
    // mix two sources in one array.
    if (!feedbackReceived && (update.modules[PATCH_MODULE_FIRST_GENERAL + kMainMixModule] != PATCH_UPDATE_UNCHANGED ||
                              update.modules[PATCH_MODULE_FIRST_GENERAL + kAuxMixModule] != PATCH_UPDATE_UNCHANGED))
        updateMixLevelsFromPatch(true);
    for (unsigned i = 0; i < 3; ++i)
        if (update.modules[PATCH_MODULE_FIRST_OSC + i] >= PATCH_UPDATE_SEVERAL)
            refreshSlotBlock(*oscillatorBlocks[i], 1, i);
    bool layoutChanged = false;
    for (unsigned j = 0; j < 5; ++j) {
        const unsigned char change = update.modules[PATCH_MODULE_FIRST_FX + j];
        if (change >= PATCH_UPDATE_SEVERAL) {
            // The block is refreshed first because isPresent then decides the bus: an empty slot
            // gets METAPATCH_FX_BUS_NONE and is placed between the two rows.
            refreshSlotBlock(*effectBlocks[j], 2, j);
            busTypes[j] = effectBlocks[j]->isPresent()
                              ? metapatch_fx_universal_bus_type(editor_.currentPatch(), j)
                              : (unsigned char)METAPATCH_FX_BUS_NONE;
            layoutChanged = true;
        } else if (change == 1) {
            // Only the bus parameter changed: the block moves, its label stays.
            busTypes[j] = metapatch_fx_universal_bus_type(editor_.currentPatch(), j);
            layoutChanged = true;
        }
    }
    if (layoutChanged) {
        // Called directly, since the view's own size has not changed and JUCE would not call it.
        resized();
        background.repaint();
    }
}

void KULSignalComponent::moduleDidFocus(metapatch_module_coords_t module) {
    auto apply = [&](ModuleComponent& b) {
        b.setFocused(b.getCoords().section == module.section && b.getCoords().slot == module.slot);
    };
    for (auto& b : oscillatorBlocks) apply(*b);
    for (auto& b : effectBlocks) apply(*b);
    for (auto* b : {&mainBlock, &auxBlock, &reverbBlock, &panBlock, &outBlock}) apply(*b);
}

void KULSignalComponent::monitorPointDidChange(synth_dsp_monitor_point_t p) {
    // Pan and Out carry SYNTH_DSP_MONITOR_NONE as their point. Without the first test they would
    // light up whenever monitoring ends.
    auto apply = [&](ModuleComponent& b) { b.setMonitored(p < SYNTH_DSP_MONITOR_NONE && b.getMonitorPoint() == p); };
    for (auto& b : oscillatorBlocks) apply(*b);
    for (auto& b : effectBlocks) apply(*b);
    for (auto* b : {&mainBlock, &auxBlock, &reverbBlock, &panBlock, &outBlock}) apply(*b);
}

void KULSignalComponent::updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) {
    // Set even when the snapshot has no meters, so patch levels are held off until clearFeedback.
    // Meters that are present must number at least kLevelCount.
    feedbackReceived = true;
    float const* meters = snapshot.meter_values;
    if (meters == nullptr) return;
    // Not finite counts as silent; a level is drawn in tenths, and only a move of two tenths
    // or more is worth a repaint.
    auto tenths = [](float v) {
        const float l = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        return int((unsigned char)(10.0f * l));
    };
    bool changed = false;
    for (size_t p = 0; p < levels.size(); ++p) {
        const float v = std::isfinite(meters[p]) ? std::clamp(meters[p], 0.0f, 1.0f) : 0.0f;
        // The comparison is with the level last stored, not with the previous snapshot, so a slow
        // rise still adds up. From 0.35, a meter at 0.49 is skipped (4 against 3) and one at 0.51
        // is taken (5 against 3).
        if (std::abs(tenths(v) - tenths(levels[p])) >= 2) {
            levels[p] = v;
            changed = true;
        }
    }
    if (changed) background.repaint();
}

void KULSignalComponent::clearFeedback() {
    if (!feedbackReceived) return;
    feedbackReceived = false;
    // Everything is zeroed before the six mixer levels are read back; the other order would wipe
    // them. The call passes false because the whole background is repainted next.
    levels.fill(0.0f);
    updateMixLevelsFromPatch(false);
    background.repaint();
}
