/*
 * Shows and edits a mapping's destination, which is held in two neighbouring patch bytes: a module
 * number and an index into that module's mappable list. Both reach the widget through update, and
 * updateValueTexts resolves them into names, help and valid_. A left press opens the value menu,
 * whose result packs both numbers into one integer; handleValueMenuResult unpacks it, pushes the
 * bytes that differ and resolves the names again. From the press until that result arrives,
 * menuOpen_ keeps mouseUp from clearing the pressed look.
 */
#include "editor/components/kul_param_destination_selector.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/patch_operations.h"


KULParamDestinationSelector::KULParamDestinationSelector(KULEditor& e, metapatch_param_coords_t coords,
                                                         metapatch_param_t const& param)
    : KULParamComponent(e, coords, param) {
    setOpaque(true);
    // The painted image is cached, so a change of state shows up only after a repaint call.
    setBufferedToImage(true);
    updateValueTexts();
}

KULParamDestinationSelector::~KULParamDestinationSelector() = default;

void KULParamDestinationSelector::update(unsigned char v, int index) {
    // The bytes arrive one at a time, so between the two calls the pair may be a mix of old and
    // new; updateValueTexts has to cope with any combination.
    if (index == coords_.param) destModule_ = v;
    else if (index == coords_.param + 1) destIndex_ = v;
    updateValueTexts();
}

void KULParamDestinationSelector::updateValueTexts() {
    helpText_ = {};
    // When the pair resolves to nothing, the module and parameter texts keep their last content,
    // and paint shows them faded because valid_ is false.
    valid_ = false;
    // Both bytes come from the patch: a module or index beyond its table names nothing.
    auto const where = patch_module_list_coords(unsigned(destModule_));
    metapatch_module_t const* module =
        where.section < PATCH_SECTION_COUNT ? metapatch_module(patchBytes(), where.section, where.slot) : nullptr;
    if (module != nullptr && destIndex_ >= 0 && uint64_t(destIndex_) < module->mappable_count) {
        const unsigned p = module->mappable[destIndex_];
        char const *name = nullptr, *description = nullptr;
        bool found = false;
        // An entry below param_count is a real parameter. Entries from 32 up address the virtual
        // ones, so 33 is virtual_params[1] in a module with at most 33 real parameters. A number
        // between the two ranges names nothing.
        if (p < module->param_count) {
            name = module->params[p].name, description = module->params[p].description, found = true;
        } else if (p >= 32 && p - 32 < module->virtual_param_count) {
            name = module->virtual_params[p - 32].name, description = module->virtual_params[p - 32].description, found = true;
        }
        if (found) {
            helpText_ = KULText(description);
            moduleText_ = KULText(metapatch.module_list_values[destModule_].name);
            paramText_ = KULText(name);
            helpTitle_ = moduleText_ + " > " + paramText_;
            valid_ = true;
        }
    }
    repaint();
}

// From a height of 37 the text grows with the widget, for example 15 at a height of 45; lower
// widgets use a fixed 11.
float KULParamDestinationSelector::fontSize() const { return getHeight() >= 37 ? float(getHeight()) / 3.0f : 11.0f; }

void KULParamDestinationSelector::refreshHover(juce::Point<int> p, bool force) {
    auto const b = getLocalBounds();
    // A band 16 pixels high around the middle counts as the control: in a widget 40 high it covers
    // y from 12 up to 28.
    const juce::Rectangle<int> band(b.getX() + 2, b.getY() + (b.getHeight() - 20) / 2 + 2, std::max(0, b.getWidth() - 4), 16);
    showControlHelp(band.contains(p), force, hoverOnControl_, valid_, helpTitle_, helpText_);
}

void KULParamDestinationSelector::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    // The base has just shown the parameter's help. Forcing the refresh replaces it at once when
    // the pointer enters on the band, whatever hoverOnControl_ held before.
    refreshHover(e.getPosition(), true);
    repaint();
}

void KULParamDestinationSelector::mouseMove(juce::MouseEvent const& e) { refreshHover(e.getPosition(), false); }

void KULParamDestinationSelector::mouseExit(juce::MouseEvent const& e) {
    KULParamComponent::mouseExit(e);
    hoverOnControl_ = false;
    repaint();
}

juce::Rectangle<int> KULParamDestinationSelector::valueMenuArea() const {
    auto const b = getLocalBounds();
    auto const screen = getScreenPosition();
    // Centres an area 18 pixels high in screen coordinates: a widget 40 high gives 2 + (36 - 18) /
    // 2, so the area starts 11 pixels below its top.
    int top = screen.y + b.getY() + 2 + (std::max(0, b.getHeight() - 4) - 18) / 2;
    if (isTransformed()) top += getHeight() / 2;
    return {screen.x + b.getX() + 2, top, std::max(0, b.getWidth() - 4), 18};
}

juce::PopupMenu KULParamDestinationSelector::buildValueMenu() {
    return KULPopupMenuForDestinationParam((unsigned char)juce::jlimit(0, 255, destModule_),
                                           (unsigned char)juce::jlimit(0, 255, destIndex_), patchRecord(), 0x10000);
}

void KULParamDestinationSelector::handleValueMenuResult(int r) {
    // Cleared ahead of the early returns, since mouseUp ignored the release while the menu was
    // open and nothing else would end the pressed look after a dismissed menu.
    menuOpen_ = pressed_ = hovered = false;
    leaveHover();
    hoverOnControl_ = false;
    // The low byte is the index and the next byte the module: 0x10503 means index 3 of module 5.
    // Higher bits are not looked at here.
    const int d = r & 0xFF, m = (r >> 8) & 0xFF;
    if (r <= 0 || d > 128) {
        repaint();
        return;
    }
    const metapatch_param_coords_t indexCoords{coords_.section, coords_.slot, (unsigned char)(coords_.param + 1)};
    // Within the same module only the index byte has to be written, and choosing the current
    // destination again pushes nothing.
    if (m == destModule_) {
        if (d == destIndex_) {
            repaint();
            return;
        }
        destIndex_ = d;
        editor.pushTransaction(patch_transaction_set(indexCoords, (unsigned char)d));
    } else {
        destModule_ = m;
        // The module byte is pushed before coalescence is switched on, so it starts an undo step
        // of its own; the index byte then joins that step, and one undo restores both. Switching
        // it on earlier would merge the edit into the step before it.
        pushSetParamTransaction((unsigned char)m);
        if (d != destIndex_) {
            destIndex_ = d;
            editor.setTransactionCoalescence(true);
            editor.pushTransaction(patch_transaction_set(indexCoords, (unsigned char)d));
            editor.setTransactionCoalescence(false);
        }
    }
    updateValueTexts();
}

void KULParamDestinationSelector::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    if (e.mods.isPopupMenu()) {
        leaveHover();
        hoverOnControl_ = false;
        showMenu(buildContextMenu(),
                 [](KULParamComponent& c, int r) { static_cast<KULParamDestinationSelector&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    repaint();
    if (param_.type == nullptr) return;
    // Set before the menu is shown, because the release of this same press may arrive while the
    // menu is open.
    menuOpen_ = true;
    showMenu(buildValueMenu(),
             [](KULParamComponent& c, int r) { static_cast<KULParamDestinationSelector&>(c).handleValueMenuResult(r); },
             valueMenuArea(), 16);
}

void KULParamDestinationSelector::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    const bool over = reallyContains(e.getPosition(), false);  // the event's own position
    if (over != hovered) {
        hovered = over;
        repaint();
    }
}

void KULParamDestinationSelector::mouseUp(juce::MouseEvent const& e) {
    if (!isEnabled() || menuOpen_ || !e.mods.isLeftButtonDown()) return;
    pressed_ = false;
    repaint();
}

juce::PopupMenu KULParamDestinationSelector::buildContextMenu() {
    juce::PopupMenu menu;
    auto const where = patch_module_list_coords(unsigned(destModule_));
    // Without a resolvable destination the menu stays empty. This test also guards the table
    // lookup by destModule_ below.
    if (where.section >= PATCH_SECTION_COUNT) return menu;
    auto const* module = metapatch_module(patchBytes(), where.section, where.slot);
    // The short name of the slot: MOD3, OSC1, ...; the module type's short name in the
    // untyped sections (VERB).
    juce::String name = KULText(metapatch.module_list_values[destModule_].short_name);
    if (metapatch_section[where.section].typed == 0 && module != nullptr && module->short_name != nullptr)
        name = KULText(module->short_name);
    menu.addItem(1, "Go to " + name);
    return menu;
}

void KULParamDestinationSelector::handleContextMenuResult(int r) {
    if (r != 1) return;
    // Looked up again instead of being remembered from the menu, as the destination may have
    // changed while the menu was open.
    auto const where = patch_module_list_coords(unsigned(destModule_));
    if (where.section < PATCH_SECTION_COUNT) editor.focusOnModule(where);
}

void KULParamDestinationSelector::paint(juce::Graphics& g) {
    g.fillAll(findColour(panelBackgroundColourId));
    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    const float e = fontSize();
    // The box is as high as the font size plus 5 and centred: a 100 by 24 widget has font size 11
    // and a box from x 3 to 97 and y 4 to 20.
    const juce::Rectangle<float> box(float(x + 3), float(y + (std::max(0, h - 4) - int(e + 5)) / 2 + 2),
                                     float(std::max(0, w - 4) - 2), float(int(e + 5)));
    const bool active = pressed_ && hovered;
    if (active) {
        g.setColour(findColour(accentDarkColourId));
        g.fillRoundedRectangle(box, 2.0f);
    }
    g.setColour(controlOutlineColour(pressed_, hovered));
    g.drawRoundedRectangle(box, 2.0f, 2.0f);
    const float R = box.getRight(), C = box.getCentreY();
    juce::Path arrow;
    arrow.addTriangle(R - 9, C - 2, R - 3, C - 2, R - 6, C + 2);
    g.setColour(active ? findColour(accentDarkTextColourId) : controlOutlineColour(false, hovered));
    g.fillPath(arrow);
    const float alpha = valid_ ? 1.0f : 0.25f;
    const int ty = y + 2 + (std::max(0, h - 4) - 16) / 2;
    auto const bold = KULParamFont(e);
    g.setFont(bold);
    g.setColour(findColour(active ? accentDarkTextColourId : accentStrongColourId).withMultipliedAlpha(alpha));
    // The text area ends 14 pixels before the widget's right edge, just clear of the arrow, which
    // starts 12 pixels before it.
    g.drawText(moduleText_, x + 7, ty, std::max(0, w - 21), 16, juce::Justification::centredLeft, true);
    const int mw = int(bold.getStringWidthFloat(moduleText_));
    g.setFont(KULParamFont(e, -0.03f, false));
    g.setColour(findColour(active ? accentDarkTextColourId : mainTextColourId).withMultipliedAlpha(alpha));
    // Starts 2 pixels after the module name and ends at the same right limit: with w 100 and mw 40
    // it begins at 49, is 37 wide and ends at 86. A long module name shrinks the width to 0.
    g.drawText(paramText_, x + 9 + mw, ty, std::max(0, std::max(7, w - 4) - mw - 19), 16, juce::Justification::centredLeft, true);
}
