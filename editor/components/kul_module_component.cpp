/*
 * Shows one module slot of the patch as a panel: a titlebar over parameter widgets chosen from the
 * slot's metapatch description. Change masks enter through moduleDidUpdate, which refreshes
 * widgets in place or, when the slot's kind byte changed, rebuilds the contents and then the
 * titlebar and shortcut button. That order matters, because the layout code and the titlebar read
 * paramCount and empty, which moduleDidUpdate sets first. User actions go the other way: menu
 * results and drops become editor transactions and leave the panel's own state alone. Body mouse
 * gestures and auto-scrolling go to the container, which may be null.
 */
#include "editor/components/kul_module_component.h"

#include "editor/components/font_awesome.h"
#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_label_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_checkbox.h"
#include "editor/components/kul_param_component.h"
#include "editor/components/kul_param_destination_selector.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "editor/components/kul_param_spinner.h"
#include "editor/components/kul_param_switchbox.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_text_button.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"

#include <cmath>

namespace {

// The layouts below write this height as a literal 20 in their coordinates, so a change here has
// to be made there too.
constexpr int kTitlebarHeight = 20;
// The mapping layout addresses parameters by number and builds nothing for a different count. The
// "Add mapping" menu action writes this many values.
constexpr unsigned kMappingParamCount = 11;
// Default icon of the push button; the titlebar replaces it with the headphones for its monitor
// button.
constexpr FontAwesomeIcon kStarGlyph = 0xF005;
constexpr FontAwesomeIcon kHeadphonesGlyph = 0xF025;

juce::String glyphText(FontAwesomeIcon glyph) { return juce::String::charToString(glyph); }

// The listening point of a slot: the oscillators, the effects, the two bus mixes and the
// reverb can be heard alone; nothing else can.
synth_dsp_monitor_point_t monitorPointOf(metapatch_module_coords_t c) {
    // Oscillator slots 0 to 2 are cast straight to the enum, so the three oscillator points must
    // stay its first values. Effects count up from FX1: slot 4 becomes SYNTH_DSP_MONITOR_FX1 + 4.
    if (c.section == PATCH_SECTION_OSC && c.slot < 3) return synth_dsp_monitor_point_t(c.slot);
    if (c.section == PATCH_SECTION_FX && c.slot < 5) return synth_dsp_monitor_point_t(SYNTH_DSP_MONITOR_FX1 + c.slot);
    if (c.section == PATCH_SECTION_GENERAL) {
        if (c.slot == 2) return SYNTH_DSP_MONITOR_MAIN;
        if (c.slot == 3) return SYNTH_DSP_MONITOR_AUX;
        if (c.slot == 4) return SYNTH_DSP_MONITOR_REVERB;
    }
    return SYNTH_DSP_MONITOR_NONE;
}

// Indexed by monitor point in setMonitorPoint, so the order must follow the enum, with one entry
// for every point below SYNTH_DSP_MONITOR_NONE.
char const* const kMonitorPointNames[11] = {"OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3", "FX4", "FX5",
                                            "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb"};

}  // namespace

// ---- activity indicator ------------------------------------------------------------------

KULModuleComponent::TitlebarActivityIndicator::TitlebarActivityIndicator() { setInterceptsMouseClicks(false, false); }

// The dot's strength shows the size of the activity and the ring shows its sign. At -0.5 the dot
// is halfway between background and text colour, and the ring is halfway between text colour and
// dark accent. At +0.5 the dot looks the same but the ring keeps the plain text colour.
void KULModuleComponent::TitlebarActivityIndicator::paint(juce::Graphics& g) {
    const auto fill = findColour(focused ? accentDarkColourId : accentLightColourId);
    const auto text = findColour(focused ? accentDarkTextColourId : accentLightTextColourId);
    g.fillAll(fill);
    const float a = juce::jlimit(0.0f, 1.0f, std::abs(activity));
    const auto b = getLocalBounds();
    const juce::Rectangle<float> dot(float((b.getWidth() - 4) / 2), float((b.getHeight() - 4) / 2), 4.0f, 4.0f);
    g.setColour(fill.interpolatedWith(text, a));
    g.fillEllipse(dot);
    auto outline = text;
    if (activity < 0.0f) outline = outline.interpolatedWith(findColour(accentDarkColourId), a);
    g.setColour(outline);
    g.drawEllipse(dot, 2.0f);
}

// ---- icon push button --------------------------------------------------------------------

KULModuleComponent::Titlebar::IconPushButton::IconPushButton(KULEditor& e) : icon(glyphText(kStarGlyph)), editor(e) {
    // JUCE does not paint what lies behind an opaque component, so paint() must go on filling the
    // whole area.
    setOpaque(true);
}

// This also runs while the owning titlebar is being destroyed, so the release callback must not
// touch titlebar state. The one the titlebar installs captures just the editor.
KULModuleComponent::Titlebar::IconPushButton::~IconPushButton() {
    // A hold must not outlive the button: the listening point would stay on with nothing
    // left to release it.
    if (pressed && onRelease) onRelease();
}

// The pressed look needs the pointer over the button as well: a hold dragged off the button is
// drawn plain although it is still in force. A hover alone swaps in the colours of the opposite
// focus state, so it stands out on both kinds of titlebar.
void KULModuleComponent::Titlebar::IconPushButton::paint(juce::Graphics& g) {
    const auto fill = findColour(focused ? accentDarkColourId : accentLightColourId);
    const auto text = findColour(focused ? accentDarkTextColourId : accentLightTextColourId);
    const auto otherFill = findColour(focused ? accentLightColourId : accentDarkColourId);
    const auto otherText = findColour(focused ? accentLightTextColourId : accentDarkTextColourId);
    g.fillAll(fill);
    juce::Colour plate = fill, glyph = text;
    if (hovered && pressed) {
        plate = findColour(accentDeepColourId);
        glyph = findColour(accentDeepTextColourId);
    } else if (hovered) {
        plate = otherFill;
        glyph = otherText;
    }
    if (!isEnabled()) glyph = glyph.interpolatedWith(plate, 0.5f);
    g.setColour(plate);
    g.fillRoundedRectangle(getLocalBounds().reduced(2).toFloat(), 2.0f);
    // The glyph is the icon string's first character, hence the test for an empty string.
    if (icon.isNotEmpty())
        FontAwesome::getInstance().drawCenterd(g, icon[0], float(getHeight()) * 0.5f, glyph, getLocalBounds(), 2.0f);
}

void KULModuleComponent::Titlebar::IconPushButton::mouseEnter(juce::MouseEvent const&) {
    if (!isEnabled()) return;
    hovered = true;
    // Remembers that the help on display came from this button, so that enablementChanged can take
    // it down if the button is disabled under the pointer.
    helpShown_ = true;
    editor.showHelp(helpTitle, helpText);
    repaint();
}

void KULModuleComponent::Titlebar::IconPushButton::mouseExit(juce::MouseEvent const&) { exitHandling(); }

// Shared by mouseExit and mouseUp. It does nothing on a disabled button, because enablementChanged
// has already cleared the hover and the help.
void KULModuleComponent::Titlebar::IconPushButton::exitHandling() {
    if (!isEnabled()) return;
    hovered = false;
    helpShown_ = false;
    editor.hideHelp();
    repaint();
}

void KULModuleComponent::Titlebar::IconPushButton::mouseDown(juce::MouseEvent const& e) {
    // The test of pressed keeps presses and releases paired: a second mouseDown during a hold must
    // not call onPress again.
    if (!isEnabled() || !e.mods.isLeftButtonDown() || pressed) return;
    pressed = true;
    repaint();
    if (onPress) onPress();
}

// Leaving the button during a hold changes the highlight and nothing more; onRelease waits for
// mouseUp.
void KULModuleComponent::Titlebar::IconPushButton::mouseDrag(juce::MouseEvent const& e) {
    if (!pressed || !e.mods.isLeftButtonDown()) return;
    const bool over = getLocalBounds().contains(e.getPosition());
    if (over == hovered) return;
    hovered = over;
    repaint();
}

void KULModuleComponent::Titlebar::IconPushButton::mouseUp(juce::MouseEvent const& e) {
    // Every press gets its release, even once the slot was emptied (and the button disabled)
    // while it was held: otherwise the listening point would stay on.
    if (!pressed || !e.mods.isLeftButtonDown()) return;
    if (onRelease) onRelease();
    // Hover and help end with the release even if the pointer is still over the button; the next
    // mouseEnter brings them back. exitHandling returns early on a disabled button, which is why
    // hovered is cleared separately below.
    if (hovered) exitHandling();
    if (!isEnabled()) hovered = false;  // a disabled button shows no hover
    pressed = false;
    repaint();
}

// JUCE counts a component as disabled when its parent is, so this also runs when the titlebar is
// disabled for an empty slot. pressed is left as it is: mouseUp and setMonitorPoint still need it
// to end the hold.
void KULModuleComponent::Titlebar::IconPushButton::enablementChanged() {
    if (!isEnabled()) {
        hovered = false;
        if (helpShown_) {
            helpShown_ = false;
            editor.hideHelp();
        }
    }
    repaint();
}

// ---- titlebar ----------------------------------------------------------------------------

KULModuleComponent::Titlebar::Titlebar(KULModuleComponent& o) : owner(o), monitorButton_(o.editor) {
    setOpaque(true);
    // Both children start hidden. updateTitlebar shows the light on filled mapping slots, and
    // setMonitorPoint shows the button where there is a listening point.
    addChildComponent(activityIndicator_);
    addChildComponent(monitorButton_);
    monitorButton_.icon = glyphText(kHeadphonesGlyph);
    KULEditor& editor = o.editor;
    // The press reads monitorPoint when it happens, so it follows later setMonitorPoint calls. The
    // release needs the editor alone, which lets it run from the button's destructor.
    monitorButton_.onPress = [this, &editor] { editor.setTransientMonitorPoint(monitorPoint); };
    monitorButton_.onRelease = [&editor] { editor.setTransientMonitorPoint(SYNTH_DSP_MONITOR_NONE); };
}

KULModuleComponent::Titlebar::~Titlebar() = default;

// Stores the point that the next press will use and shows the button to match. The previous point
// is kept aside because it decides whether losing the listening point also has to end a hold.
void KULModuleComponent::Titlebar::setMonitorPoint(synth_dsp_monitor_point_t point) {
    const auto previous = monitorPoint;
    monitorPoint = point;
    // This range also guards the name lookup below; a negative value counts as no listening point.
    const bool has = point >= 0 && point < SYNTH_DSP_MONITOR_NONE;
    monitorButton_.setEnabled(has);
    monitorButton_.setVisible(has);
    if (has) {
        monitorButton_.helpTitle = "Monitor (keep pressed)";
        monitorButton_.helpText = juce::String("Long press to listen to ") + kMonitorPointNames[point];
    } else if (monitorButton_.pressed || (previous >= 0 && previous < SYNTH_DSP_MONITOR_NONE)) {
        // Only a hold of this slot is released: a panel without a listening point must not cut
        // short a hold in progress on another panel each time it rebuilds.
        monitorButton_.pressed = false;
        owner.editor.setTransientMonitorPoint(SYNTH_DSP_MONITOR_NONE);
    }
    // A hidden child takes no room, so a change of visibility needs a new layout.
    resized();
}

// Prefix and name are drawn one after the other, each cutting its measured width off the left of
// the area. The prefix takes 3 pixels more as a gap and is drawn at half strength. When the room
// runs out, jmin limits the text to what is left.
void KULModuleComponent::Titlebar::paint(juce::Graphics& g) {
    const auto fill = owner.accentFill();
    const auto text = owner.accentText();
    g.fillAll(fill);
    auto area = getLocalBounds().reduced(2);
    if (prefix.isNotEmpty()) {
        const auto font = KULFont(14.0f, juce::Font::bold, -0.04f);
        const int w = juce::jmin(area.getWidth(), font.getStringWidth(prefix) + 3);
        g.setFont(font);
        g.setColour(fill.interpolatedWith(text, 0.5f));
        g.drawFittedText(prefix, area.removeFromLeft(w), juce::Justification::centredLeft, 1);
    }
    if (name.isNotEmpty()) {
        const auto font = KULFont(14.0f, juce::Font::bold, -0.03f);
        const int w = juce::jmin(area.getWidth(), font.getStringWidth(name));
        g.setFont(font);
        g.setColour(text);
        g.drawFittedText(name, area.removeFromLeft(w), juce::Justification::centredLeft, 1);
    }
}

void KULModuleComponent::Titlebar::resized() {
    auto area = getLocalBounds();
    const int side = juce::jmin(getWidth(), getHeight());
    // The order of this list is the order from the right edge inwards. In a bar 200 wide and 20
    // high, the first visible child gets x = 180 and the next x = 160. Hidden ones are skipped and
    // leave no gap.
    for (juce::Component* c : {static_cast<juce::Component*>(&monitorButton_), static_cast<juce::Component*>(&activityIndicator_)}) {
        if (!c->isVisible()) continue;
        c->setBounds(area.removeFromRight(side));
    }
}

// A right click opens the menu on a disabled titlebar too, so that an empty slot can still be
// pasted into; the enabled state is passed on to choose the entries. The help is hidden first
// through mouseExit.
void KULModuleComponent::Titlebar::mouseDown(juce::MouseEvent const& e) {
    if (e.mods.isRightButtonDown()) {
        mouseExit(e);
        owner.showModulePopupMenu(e.getEventRelativeTo(&owner), isEnabled());
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    // An interval of 0 switches JUCE's drag repeat off, so that a new gesture does not start with
    // the repeat of an earlier one.
    if (owner.draggable)
        juce::Desktop::getInstance().beginDragAutoRepeat(0);
    else
        owner.mouseDown(e.getEventRelativeTo(&owner));
}

void KULModuleComponent::Titlebar::mouseDrag(juce::MouseEvent const& e) {
    if (!e.mods.isLeftButtonDown() || e.mods.isRightButtonDown()) return;
    if (!owner.draggable) {
        // A titlebar that cannot start a drag scrolls the column like the panel's body.
        owner.mouseDrag(e.getEventRelativeTo(&owner));
        return;
    }
    // titlebarMouseDrag returns true just for the event that starts the drag. From then on JUCE
    // repeats drag events every 100 ms, which keeps the column scrolling while the pointer is held
    // still near its edge.
    if (owner.titlebarMouseDrag(e.getEventRelativeTo(&owner))) juce::Desktop::getInstance().beginDragAutoRepeat(100);
}

// dragging is cleared first and for any button, otherwise the next gesture would auto-scroll
// instead of starting a drag. Focus is given by a pure click: one pixel of movement on either axis
// is enough to prevent it.
void KULModuleComponent::Titlebar::mouseUp(juce::MouseEvent const& e) {
    owner.dragging = false;
    const bool onlyLeft = e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown() && !e.mods.isMiddleButtonDown();
    if (onlyLeft && !owner.draggable) owner.mouseUp(e.getEventRelativeTo(&owner));
    if (onlyLeft && e.getDistanceFromDragStartX() == 0 && e.getDistanceFromDragStartY() == 0)
        owner.editor.focusOnModule(owner.coords);
}

void KULModuleComponent::Titlebar::mouseEnter(juce::MouseEvent const&) {
    if (isEnabled()) owner.editor.showHelp(helpTitle, helpText);
}

void KULModuleComponent::Titlebar::mouseExit(juce::MouseEvent const&) {
    if (isEnabled()) owner.editor.hideHelp();
}

// ---- panel -------------------------------------------------------------------------------

KULModuleComponent::KULModuleComponent(KULEditor& e, metapatch_module_coords_t c)
    : editor(e), titlebar(*this), coords(c) {
    // In a typed section the slot's first byte, parameter 0, selects the kind of module, and 0
    // means empty. The comparison with PATCH_SECTION_COUNT protects the table lookup.
    typed = coords.section < PATCH_SECTION_COUNT && metapatch_section[coords.section].typed != 0;
    setOpaque(true);
    // The panel starts as a bare titlebar. Widgets arrive when moduleDidUpdate first rebuilds the
    // contents.
    clearContents();
    addAndMakeVisible(titlebar);
}

KULModuleComponent::~KULModuleComponent() {
    // The widgets go first, without a change of size: the column may be listening to the
    // panel's bounds while it deletes its panels.
    deleteContents();
}

// The pointer is not owned and may be null: the mouse handlers, the drag code and the overlay
// painting each test it before use.
void KULModuleComponent::setContainer(KULModuleComponentContainer* c) { container = c; }

// Finds the slot's first byte as section offset plus stride times slot, and returns null for
// coordinates outside the patch. The pointer leads into the editor's patch, not into a copy, and
// callers fetch it afresh each time.
unsigned char const* KULModuleComponent::slotBytes() {
    if (coords.section >= PATCH_SECTION_COUNT || coords.slot >= patch_section_slot_count(coords.section)) return nullptr;
    return editor.currentPatch() + patch_section_offset(coords.section) + patch_section_stride(coords.section) * coords.slot;
}

// slotBytes serves as the range check here. The lookup takes the patch as well as the coordinates,
// so fetch the description again after a kind change rather than keep it.
metapatch_module_t const* KULModuleComponent::moduleDescriptor() {
    if (slotBytes() == nullptr) return nullptr;
    return metapatch_module(editor.currentPatch(), coords.section, coords.slot);
}

// Describes the slot itself, as opposed to the module in it. It is null when the id lies outside
// the module list, and callers then use empty texts.
metapatch_type_ordinal_value_t const* KULModuleComponent::moduleListEntry() const {
    const unsigned id = patch_module_list_id(coords.section, coords.slot);
    if (id >= metapatch_type_module_list.value_count) return nullptr;
    return &metapatch_type_module_list.values[id];
}

KULParamComponent* KULModuleComponent::paramComponentAt(int index) const {
    return index >= 0 && index < 32 ? paramComponentByIndex[index] : nullptr;
}

metapatch_type_value_source_t KULModuleComponent::valueSource() const {
    // The velocity envelope's output is Expression/VelEnv; a modulator's outputs follow the
    // modulator slots from value source 12 on.
    if (coords.section == PATCH_SECTION_GENERAL && coords.slot == 1) return 1;
    // Modulator slot 3, for example, gives source 15. The test uses the kind byte the panel last
    // took in, not the patch; with 0 or 255 there the result is 0, which buildContextMenu takes as
    // no source.
    if (coords.section == PATCH_SECTION_MOD && coords.slot < 16 && lastKindByte != 0 && lastKindByte != 255)
        return metapatch_type_value_source_t(12 + coords.slot);
    return 0;
}

void KULModuleComponent::resized() { titlebar.setBounds(0, 0, getWidth(), juce::jmin(getHeight(), kTitlebarHeight)); }

// ---- contents ----------------------------------------------------------------------------

KULParamComponent* KULModuleComponent::makeGenericParamComponent(metapatch_param_t const& d, unsigned char index) {
    // The value type picks the widget: stepped types get a spinner, ordinals a selector, and
    // two-valued ordinals a checkbox or a switchbox depending on their tag. What is left becomes a
    // knob, and a parameter without a type gets the plain base widget. The caller has to take
    // ownership, normally through addParamComponent.
    const metapatch_param_coords_t c{coords.section, coords.slot, index};
    auto const* type = d.type;
    if (type == nullptr) return new KULParamComponent(editor, c, d);
    if (type->kind == METAPATCH_KIND_STEPPED) return new KULParamSpinner(editor, c, d);
    if (type->kind == METAPATCH_KIND_ORDINAL) {
        if (type->value_count != 2) return new KULParamSelector(editor, c, d);
        if (type->tag == METAPATCH_TAG_MODULE_LIST_OR_BOOLEAN) return new KULParamCheckbox(editor, c, d);
        return new KULParamSwitchbox(editor, c, d);
    }
    return new KULParamKnob(editor, c, d);
}

juce::Component* KULModuleComponent::makeGenericLabelComponent(metapatch_param_t const& d) {
    // The mapping layout casts the result back to KULLabelComponent, so this must go on creating
    // that class. addPassiveComponent takes over ownership.
    auto* label = new KULLabelComponent(editor);
    label->setText(KULText(d.short_name));
    label->setHelp(KULText(d.name), KULText(d.description));
    return label;
}

// Takes ownership in paramComponents; paramComponentByIndex holds a plain pointer for finding the
// widget by parameter number. A widget with an index of 32 or more would be shown but get no value
// updates.
void KULModuleComponent::addParamComponent(KULParamComponent* widget, unsigned char index) {
    paramComponents.emplace_back(widget);
    addAndMakeVisible(widget);
    if (index < 32) paramComponentByIndex[index] = widget;
}

// Takes ownership too, but these components get no values, feedback or focus calls.
void KULModuleComponent::addPassiveComponent(juce::Component* component) {
    passiveComponents.emplace_back(component);
    addAndMakeVisible(component);
}

// The lookup table is emptied first because its pointers do not own the widgets and would dangle.
// The size is left alone, which is what the destructor relies on.
void KULModuleComponent::deleteContents() {
    for (auto& p : paramComponentByIndex) p = nullptr;
    for (auto& w : paramComponents) removeChildComponent(w.get());
    for (auto& c : passiveComponents) removeChildComponent(c.get());
    paramComponents.clear();
    passiveComponents.clear();
}

void KULModuleComponent::clearContents() {
    deleteContents();
    setSize(getWidth(), kTitlebarHeight);
}

// Expects paramCount and empty to be up to date, as moduleDidUpdate leaves them. New widgets start
// without values, so the slot's bytes are handed out once the layout is done. Parameters without a
// widget, such as those of an empty slot, are skipped.
void KULModuleComponent::rebuildContents() {
    clearContents();
    if (coords.section == PATCH_SECTION_MAPPINGS)
        buildAndLayoutMappingContents();
    else
        buildAndLayoutGenericContents();
    auto const* module = moduleDescriptor();
    unsigned char const* bytes = slotBytes();
    if (module != nullptr && bytes != nullptr && paramCount > 0) {
        for (int i = 0; i < paramCount; ++i)
            if (paramComponentByIndex[i] != nullptr) paramComponentByIndex[i]->update(bytes[i], i);
    }
    // The type selector was just created and has not heard of the panel's focus, which may not
    // change again for a while.
    if (typed && paramComponentByIndex[0] != nullptr) paramComponentByIndex[0]->moduleFocusDidChange(focused);
}

// Lays the parameters out in four columns with rows 58 pixels apart. With a panel 208 wide, cw is
// 50, and position 6 falls in column 2 of row 1: the widget goes to x = 100, y = 78 and its label
// to y = 112.
void KULModuleComponent::buildAndLayoutGenericContents() {
    auto const* module = moduleDescriptor();
    const int cw = juce::jmax(0, (getWidth() - 8) / 4);
    // An empty slot shows parameter 0 alone, the selector with which a module is chosen.
    int count = empty ? 1 : paramCount;
    if (module == nullptr || count < 1) {
        // The same height as a one-row module: 20 for the titlebar plus 50 for the row.
        setSize(getWidth(), 70);
        return;
    }
    count = juce::jmin(count, int(module->param_count), 32);
    // The schema gives the module-type parameter no cell of its own (its position byte is
    // 0xFF); a position beyond the grid takes the first cell no other parameter holds, so the
    // type selector of an empty slot sits in the first row and a full module stays five rows.
    constexpr int kCells = 20;
    bool taken[kCells] = {};
    // The first pass marks the cells that the schema assigns, so that the second cannot give one
    // away to a parameter without a position.
    for (int i = 0; i < count; ++i)
        if (module->params[i].display_position < kCells) taken[module->params[i].display_position] = true;
    int nextFree = 0;
    int bottom = 20;
    for (int i = 0; i < count; ++i) {
        auto const& d = module->params[i];
        int p = d.display_position;
        if (p >= kCells) {
            while (nextFree < kCells && taken[nextFree]) ++nextFree;
            // If all 20 cells were held, this would hand out 20 and upwards, which adds rows below
            // the grid, and the panel would grow to fit.
            p = nextFree++;
        }
        const int x = (p % 4) * cw, y = (p / 4) * 58;
        auto* label = makeGenericLabelComponent(d);
        label->setBounds(x, y + 54, cw, 12);
        addPassiveComponent(label);
        auto* widget = makeGenericParamComponent(d, (unsigned char)i);
        widget->setBounds(x, y + 20, cw, 34);
        addParamComponent(widget, (unsigned char)i);
        bottom = juce::jmax(bottom, y + 20);
    }
    // bottom is the top of the lowest widget row. The 50 covers the widget (34), its label (12)
    // and a margin of 4, so the position 6 example ends at 78 + 50 = 128.
    setSize(getWidth(), bottom + 50);
}

void KULModuleComponent::buildAndLayoutMappingContents() {
    // The width is fixed and the height is left as it was. The lowest row ends at y = 92 + 24 =
    // 116, so the container has to give the panel at least that much.
    setSize(230, getHeight());
    auto const* module = moduleDescriptor();
    // The rectangles below belong to fixed parameter numbers, so a description with another count
    // gets no widgets at all.
    if (module == nullptr || paramCount != int(kMappingParamCount) || module->param_count != kMappingParamCount) return;
    auto const* params = module->params;
    using R = juce::Rectangle<int>;
    auto label = [&](unsigned i, R r, bool small, juce::Justification j) {
        auto* l = static_cast<KULLabelComponent*>(makeGenericLabelComponent(params[i]));
        l->setBounds(r);
        l->setJustificationType(j);
        if (small) l->setFontSize(10.0f);
        addPassiveComponent(l);
    };
    auto widget = [&](unsigned i, R r) {
        auto* w = makeGenericParamComponent(params[i], (unsigned char)i);
        w->setBounds(r);
        addParamComponent(w, (unsigned char)i);
    };
    const auto right = juce::Justification::centredRight, left = juce::Justification::centredLeft;
    widget(0, {40, 20, 180, 24});
    label(0, {0, 27, 36, 10}, false, right);
    // Without a source the slot counts as empty and offers nothing but the source selector.
    if (empty) return;
    // One selector shows both destination bytes (the module and its mappable entry).
    auto* destination = new KULParamDestinationSelector(editor, {coords.section, coords.slot, 1}, params[1]);
    destination->setBounds(40, 44, 156, 24);
    addParamComponent(destination, 1);
    // The selector is owned once, under index 1, and also entered at 2, so an update of either
    // byte reaches it along with the index that tells them apart.
    paramComponentByIndex[2] = destination;
    label(1, {0, 51, 36, 10}, false, right);
    widget(3, {196, 44, 24, 24});
    widget(4, {8, 68, 24, 24});
    label(4, {32, 68, 24, 24}, true, left);
    widget(5, {56, 68, 24, 24});
    label(5, {80, 68, 24, 24}, true, left);
    widget(6, {104, 68, 24, 24});
    label(6, {128, 68, 32, 24}, true, left);
    widget(7, {160, 68, 24, 24});
    label(7, {184, 68, 36, 24}, true, left);
    widget(8, {8, 92, 24, 24});
    label(8, {32, 92, 36, 24}, true, left);
    widget(9, {100, 92, 98, 24});
    label(9, {72, 92, 24, 24}, true, right);
    widget(10, {198, 92, 24, 24});
}

// ---- change masks ------------------------------------------------------------------------

bool KULModuleComponent::moduleDidUpdate(patch_update_module_t change, KULTextButton* shortcut) {
    // A value below PATCH_UPDATE_UNCHANGED is the number of a single changed parameter, and a
    // value above it means the whole module. The result is true just when the contents were
    // rebuilt, and so the size may have changed.
    if (change == PATCH_UPDATE_UNCHANGED) return false;
    if (change < PATCH_UPDATE_UNCHANGED) {
        if (paramComponentByIndex[change] == nullptr) return false;
        // This path refreshes one widget and does not look at the kind byte. A change of module
        // kind has to arrive as a whole-module change, or the old widgets would stay.
        unsigned char const* value = patch_param(static_cast<unsigned char const*>(editor.currentPatch()),
                                                 metapatch_param_coords_t{coords.section, coords.slot, change});
        if (value != nullptr) paramComponentByIndex[change]->update(*value, change);
        return false;
    }
    auto const* module = moduleDescriptor();
    unsigned char const* bytes = slotBytes();
    if (module == nullptr || bytes == nullptr) return false;
    // Set before the rebuild decision because both layouts read it. The cap of 32 is the size of
    // the widget lookup table.
    paramCount = int(juce::jmin<uint64_t>(module->param_count, 32));
    bool rebuild = needsRebuild;
    // Typed slots and mappings are rebuilt when their first byte differs from the last one seen. A
    // whole-module change with the same kind, such as new knob values, updates the widgets in
    // place and keeps them alive. Other sections rebuild just when needsRebuild is set.
    if (coords.section == PATCH_SECTION_MAPPINGS || typed) {
        if (bytes[0] != lastKindByte) {
            lastKindByte = bytes[0];
            empty = bytes[0] == 0;
            rebuild = true;
        }
    }
    if (!rebuild) {
        for (int i = 0; i < paramCount; ++i)
            if (paramComponentByIndex[i] != nullptr) paramComponentByIndex[i]->update(bytes[i], i);
        return false;
    }
    needsRebuild = false;
    rebuildContents();
    updateTitlebar();
    updateShortcutButton(shortcut);
    repaint();
    return true;
}

// Sets the titlebar's texts along with draggable and dimmed. Mappings are named after their slot.
// Typed slots show the slot's short name as prefix and the module's name after it, which stays
// blank while they are empty. Fixed modules take both from their own description and cannot be
// dragged.
void KULModuleComponent::updateTitlebar() {
    auto const* module = moduleDescriptor();
    if (module == nullptr) return;
    auto const* entry = moduleListEntry();
    const juce::String entryName = entry != nullptr ? KULText(entry->name) : juce::String();
    const juce::String entryShort = entry != nullptr ? KULText(entry->short_name) : juce::String();
    auto& t = titlebar;
    bool enabled = true;
    if (coords.section == PATCH_SECTION_MAPPINGS) {
        t.prefix = {};
        t.name = entryName;
        t.helpTitle = entryName;
        t.helpText = {};
        draggable = true;
        dimmed = empty;
        enabled = !empty;
    } else if (typed) {
        t.prefix = entryShort;
        t.name = empty ? juce::String() : KULText(module->name);
        t.helpTitle = t.name;
        t.helpText = empty ? juce::String() : KULText(module->description);
        // Empty slots stay draggable, since a drag reorders slots whatever they hold.
        draggable = true;
        dimmed = empty;
        enabled = !empty;
    } else {
        t.prefix = KULText(module->short_name);
        t.name = KULText(module->name);
        t.helpTitle = t.name;
        t.helpText = KULText(module->description);
        draggable = false;
        dimmed = false;
    }
    t.setEnabled(enabled);
    t.setMonitorPoint(monitorPointOf(coords));
    t.activityIndicator().setVisible(coords.section == PATCH_SECTION_MAPPINGS && !dimmed);
    // setMonitorPoint has already laid the bar out, but the light's visibility changed after that.
    t.resized();
    t.repaint();
}

void KULModuleComponent::updateShortcutButton(KULTextButton* shortcut) {
    if (shortcut == nullptr) return;
    unsigned char const* bytes = slotBytes();
    // Read from the patch itself, so the result does not depend on the panel's stored empty flag.
    const bool kindEmpty = (coords.section == PATCH_SECTION_MAPPINGS || typed) && bytes != nullptr && bytes[0] == 0;
    shortcut->setUnlit(kindEmpty);
    auto const* module = moduleDescriptor();
    if (module == nullptr) return;
    // A filled typed slot explains its module. Other slots explain the slot, and where the module
    // list has no text for it the module's description stands in.
    if (typed && !kindEmpty) {
        shortcut->setHelp(KULText(module->name), KULText(module->description));
        return;
    }
    auto const* entry = moduleListEntry();
    juce::String title = entry != nullptr ? KULText(entry->name) : juce::String();
    juce::String text = entry != nullptr ? KULText(entry->description) : juce::String();
    if (text.isEmpty()) text = KULText(module->description);
    shortcut->setHelp(title, text);
}

// ---- focus and feedback ------------------------------------------------------------------

void KULModuleComponent::focusDidChange(bool f) {
    // The button and the light keep their own copies of the flag because they paint from them, so
    // both must be updated here. The titlebar asks its owner and needs just a repaint.
    if (f == focused) return;
    focused = f;
    auto& button = titlebar.monitorButton();
    if (button.focused != f) {
        button.focused = f;
        button.repaint();
    }
    auto& indicator = titlebar.activityIndicator();
    if (indicator.focused != f) {
        indicator.focused = f;
        indicator.repaint();
    }
    if (typed && paramComponentByIndex[0] != nullptr) paramComponentByIndex[0]->moduleFocusDidChange(f);
    titlebar.repaint();
    repaint();
}

void KULModuleComponent::clearFeedback() {
    for (auto& w : paramComponents) w->clearFeedback();
    // Without live data the light goes out rather than keep the last value it showed.
    auto& indicator = titlebar.activityIndicator();
    if (coords.section == PATCH_SECTION_MAPPINGS && indicator.activity != 0.0f) {
        indicator.activity = 0.0f;
        indicator.repaint();
    }
}

void KULModuleComponent::updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) {
    for (auto& w : paramComponents) w->updateFeedbackWithSnapshot(snapshot);
    if (coords.section != PATCH_SECTION_MAPPINGS || snapshot.mapping_values == nullptr ||
        coords.slot >= PATCH_SNAPSHOT_MAPPING_ENTRIES)
        return;
    float v = snapshot.mapping_values[coords.slot];
    // A NaN has to go before the conversion to int below, which is undefined for it.
    if (!std::isfinite(v)) v = 0.0f;
    v = juce::jlimit(-1.0f, 1.0f, v);
    auto& indicator = titlebar.activityIndicator();
    // The value is compared with the one last drawn, in steps of 1/25, and redrawn from two steps
    // on. With 0.50 shown (step 12), 0.55 (step 13) is ignored and 0.57 (step 14) is drawn. As
    // activity changes just on a redraw, a slow drift adds up and shows in the end.
    const int now = int(v * 25.0f), shown = int(indicator.activity * 25.0f);
    if (std::abs(now - shown) >= 2) {
        indicator.activity = v;
        indicator.repaint();
    }
}

// ---- menu --------------------------------------------------------------------------------

juce::PopupMenu KULModuleComponent::buildContextMenu() { return buildContextMenu(titlebar.isEnabled()); }

// Result ids carry the choice: 1 to 3 are the fixed commands, 0x10000 is the base for new mapping
// destinations and 0x40000 the base for existing mappings. handleContextMenuResult decodes them,
// so the two must change together.
juce::PopupMenu KULModuleComponent::buildContextMenu(bool titlebarEnabled) {
    juce::PopupMenu menu;
    // Reset on every build, so that the handler cannot act on a source or slot left over from an
    // earlier menu.
    menuOffersMappings_ = false;
    menuValueSource_ = 0;
    menuFreeSlot_ = 32;
    if (editor.canCopyModule(coords)) {
        menu.addItem(1, "Copy", titlebarEnabled);
        menu.addItem(2, "Paste", editor.canPasteToModule(coords));
    }
    if (!titlebarEnabled) return menu;
    menu.addItem(3, "Reset");
    const auto source = valueSource();
    if (source == 0) return menu;
    patch_t& patch = *reinterpret_cast<patch_t*>(editor.currentPatch());
    menuOffersMappings_ = true;
    menuValueSource_ = source;
    // 32 stands for no free slot, and the submenu is then left out.
    menuFreeSlot_ = metapatch_first_unassigned_mapping_slot(patch.sections);
    if (menuFreeSlot_ < 32)
        menu.addSubMenu("Add mapping to...", KULPopupMenuForDestinationParam(255, 255, patch, 0x10000));
    auto go = KULPopupMenuForMappingsImplyingValueSource(source, patch, 0x40000);
    if (go.getNumItems() > 0) menu.addSubMenu("Go to...", go);
    return menu;
}

void KULModuleComponent::showModulePopupMenu(juce::MouseEvent const&, bool titlebarEnabled) {
    auto menu = buildContextMenu(titlebarEnabled);
    menu.setLookAndFeel(&getLookAndFeel());
    // The result comes through a callback, by which time the panel may have been deleted; the safe
    // pointer then reads as null.
    juce::Component::SafePointer<KULModuleComponent> self(this);
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withTargetComponent(this), [self](int result) {
        if (self != nullptr) self->handleContextMenuResult(result);
    });
}

void KULModuleComponent::pushParam(unsigned char section, unsigned char slot, unsigned char param, unsigned char value) {
    editor.pushTransaction(patch_transaction_set({section, slot, param}, value));
}

void KULModuleComponent::handleContextMenuResult(int result) {
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (result <= 0) return;
    if (result == 1) {
        editor.copyModule(coords);
    } else if (result == 2) {
        editor.pasteToModule(coords);
    } else if (result == 3) {
        auto const* module = moduleDescriptor();
        if (module == nullptr || module->param_count == 0) return;
        if (typed) {
            // Every module type's parameter 0 defaults to the empty type: the slot empties.
            pushParam(coords.section, coords.slot, 0, module->params[0].default_value);
            return;
        }
        const unsigned n = unsigned(juce::jmin<uint64_t>(module->param_count, 32));
        // The first value is pushed with coalescence still off, so that it does not merge with an
        // earlier edit, and the others follow with it on. It must be switched off again
        // afterwards, or later edits would be joined on too.
        pushParam(coords.section, coords.slot, 0, module->params[0].default_value);
        editor.setTransactionCoalescence(true);
        for (unsigned i = 1; i < n; ++i) pushParam(coords.section, coords.slot, (unsigned char)i, module->params[i].default_value);
        editor.setTransactionCoalescence(false);
    } else if ((result & 0x10000) != 0) {
        if (!menuOffersMappings_) return;
        // The low byte is the mappable entry and the next one the module: 0x10305 means entry 5 of
        // module 3. Entries above 128 are rejected.
        const unsigned low = unsigned(result) & 0xFF;
        if (low > 128) return;
        unsigned char const* p = editor.currentPatch();
        // The slot that was free when the menu opened, or, when it was taken since (an undo,
        // the host), the first free one; never over a mapping.
        unsigned slot = menuFreeSlot_;
        if (slot >= 32 || p[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot] != 0)
            slot = metapatch_first_unassigned_mapping_slot(p);
        if (slot >= 32) return;
        auto const& mapping = metapatch_section[PATCH_SECTION_MAPPINGS].modules[0];
        unsigned char values[kMappingParamCount];
        // Parameters that are not set explicitly below keep their schema defaults.
        for (unsigned i = 0; i < kMappingParamCount; ++i)
            values[i] = i < mapping.param_count ? mapping.params[i].default_value : 0;
        values[0] = menuValueSource_;
        values[1] = (unsigned char)((unsigned(result) >> 8) & 0xFF);
        values[2] = (unsigned char)low;
        values[3] = 127;
        pushParam(PATCH_SECTION_MAPPINGS, (unsigned char)slot, 0, values[0]);
        editor.setTransactionCoalescence(true);
        for (unsigned i = 1; i < kMappingParamCount; ++i) pushParam(PATCH_SECTION_MAPPINGS, (unsigned char)slot, (unsigned char)i, values[i]);
        editor.setTransactionCoalescence(false);
    } else if ((result & 0x400E0) == 0x40000) {
        // The mask lets through ids whose bits 5 to 7 are clear, so the low five bits are a
        // mapping slot from 0 to 31: 0x40005 focuses slot 5.
        if (!menuOffersMappings_) return;
        editor.focusOnModule({PATCH_SECTION_MAPPINGS, (unsigned char)(result & 0x1F)});
    }
}

// ---- dragging and dropping ---------------------------------------------------------------

bool KULModuleComponent::titlebarMouseDrag(juce::MouseEvent const& event) {
    // Returns true for the one event that starts a drag. Later events of the same gesture go to
    // the container for auto-scrolling and return false.
    if (!draggable || container == nullptr) return false;
    auto* dragContainer = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (dragContainer == nullptr) return false;
    if (dragging) {
        container->autoScrollFromModule(event);
        return false;
    }
    // Four pixels of movement separate a drag from a click with an unsteady hand, and a drag
    // already running in the container is left alone.
    if (dragContainer->isDragAndDropActive() || int(event.getDistanceFromDragStart()) < 4) return false;
    // Given an empty image, JUCE drags a snapshot of the panel. The description string carries
    // nothing, as the drop targets look at the source component instead.
    dragContainer->startDragging(juce::var("(unused)"), this, juce::ScaledImage(juce::Image(), 1.0), false);
    dragging = true;
    return true;
}

// Accepts other panels of the same section, since the resulting move transaction works within one
// section. A source that is not a module panel, or is already gone, fails the cast and is refused.
bool KULModuleComponent::isInterestedInDragSource(SourceDetails const& details) {
    auto const* source = dynamic_cast<KULModuleComponent*>(details.sourceComponent.get());
    return source != nullptr && source != this && source->coords.section == coords.section;
}

// The pointer's half of the panel decides the side: in a column, y = 40 on a panel 128 high is
// below 64 and means before. itemDropped uses the side stored here.
void KULModuleComponent::computeDropBefore(SourceDetails const& details, bool repaintOnChange) {
    const bool horizontal = container != nullptr && container->isHorizontal();
    const bool before = horizontal ? details.localPosition.x < getWidth() / 2 : details.localPosition.y < getHeight() / 2;
    const bool changed = before != dropBefore;
    dropBefore = before;
    if (changed && repaintOnChange) repaint();
}

void KULModuleComponent::itemDragEnter(SourceDetails const& details) {
    dragHover = true;
    // No repaint is asked for here because the one below is needed in any case.
    computeDropBefore(details, false);
    repaint();
}

void KULModuleComponent::itemDragMove(SourceDetails const& details) {
    const bool wasHover = dragHover;
    dragHover = true;
    computeDropBefore(details, true);
    if (!wasHover) repaint();
}

void KULModuleComponent::itemDragExit(SourceDetails const&) {
    dragHover = false;
    repaint();
}

void KULModuleComponent::itemDropped(SourceDetails const& details) {
    dragHover = false;
    repaint();
    auto const* source = dynamic_cast<KULModuleComponent*>(details.sourceComponent.get());
    if (source == nullptr || source->coords.section != coords.section) return;
    const int from = source->coords.slot;
    int target = dropBefore ? coords.slot : coords.slot + 1;
    // The target is the slot's number after the source has been taken out, which moves later slots
    // down by one. Dropping slot 1 after slot 3 gives 4, then 3; dropping slot 3 before slot 1
    // stays 1. Dropping slot 1 before slot 2 gives 1 again, and nothing is sent.
    if (from < target) --target;
    if (target == from) return;
    editor.pushTransaction(patch_transaction_move(coords.section, (unsigned char)from, (unsigned char)target));
}

// ---- mouse and painting ------------------------------------------------------------------

void KULModuleComponent::mouseDown(juce::MouseEvent const& e) {
    // Body gestures go to the container unchanged. The titlebar calls these handlers as well when
    // it cannot be dragged, with positions already converted to the panel.
    if (container != nullptr) container->mouseDownFromModule(e);
}

void KULModuleComponent::mouseDrag(juce::MouseEvent const& e) {
    if (container != nullptr) container->mouseDragFromModule(e);
}

void KULModuleComponent::mouseUp(juce::MouseEvent const& e) {
    if (container != nullptr) container->mouseUpFromModule(e);
}

// The titlebar paints with these two colours as well, so the panel's focused flag decides its
// look.
juce::Colour KULModuleComponent::accentFill() const { return findColour(focused ? accentDarkColourId : accentLightColourId); }
juce::Colour KULModuleComponent::accentText() const {
    return findColour(focused ? accentDarkTextColourId : accentLightTextColourId);
}

void KULModuleComponent::paint(juce::Graphics& g) { g.fillAll(findColour(panelBackgroundColourId)); }

// Drawn over the child widgets, and the order counts: the veil that dims an empty slot also covers
// the focus frame and the separator, while the drop marker comes last and keeps its full strength.
void KULModuleComponent::paintOverChildren(juce::Graphics& g) {
    if (container == nullptr) return;
    const auto b = getLocalBounds();
    const bool horizontal = container->isHorizontal();
    if (focused) {
        g.setColour(findColour(accentDarkColourId));
        g.drawRect(b, 2);
    }
    if (horizontal) {
        // The separator between neighbouring panels of a row: the panel's last pixel column.
        g.setColour(accentFill());
        g.fillRect(b.getRight() - 1, b.getY(), 1, b.getHeight());
    }
    if (dimmed) g.fillAll(findColour(panelBackgroundColourId).withAlpha(0.5f));
    if (dragHover) {
        g.setColour(findColour(mainTextColourId));
        // The marker is a strip 5 pixels wide along the edge where the dragged panel would go in:
        // left or right in a row, top or bottom in a column.
        auto r = b;
        if (dropBefore)
            g.fillRect(horizontal ? r.removeFromLeft(5) : r.removeFromTop(5));
        else
            g.fillRect(horizontal ? r.removeFromRight(5) : r.removeFromBottom(5));
    }
}
