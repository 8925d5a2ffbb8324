/*
 * Draws the colour tables, the small controls, a popup menu and the overlay, and joins them with
 * the sheets from the neighbouring sources into two sets. The reference set holds the colour
 * tables in every mode and each other kind of sheet in two modes; the gallery set holds every kind
 * in every mode. Both sets call the same renderers and build names the same way, so a sheet that
 * is in both carries the same name. Each renderer makes its own look-and-feel, so no styling
 * passes from one call to the next.
 */
#include "editor_sheets.h"

#include "editor/components/kul_cpu_load_component.h"
#include "editor/components/kul_label_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_overlay.h"
#include "editor/components/kul_text_button.h"
#include "editor/components/kul_value_meter_component.h"
#include "overlay_owner.h"
#include "advanced_view_sheets.h"
#include "bank_toolbar_sheets.h"
#include "display_sheets.h"
#include "module_panel_sheets.h"
#include "param_widget_sheets.h"
#include "recording_editor.h"

#include <memory>

namespace zorna_test {

namespace {

// The order must follow KULColourSchemeMode, because callers cast the same number to that enum.
// The mask keeps the index inside the table: 4 would give "light" again.
const char* modeName(int mode) {
    static const char* names[] = {"light", "dark", "hclight", "hcdark"};
    return names[mode & 3];
}

// A plain panel in the background colour, the parent of a sheet's controls.
class SheetPanel : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
};

juce::Image snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

}  // namespace

juce::Image renderColourSheet(KULColourSchemeMode mode) {
    constexpr int kCell = 20, kGap = 2;
    // With ten accent columns the width is 2 + 10 * 22 = 222. The height has one row more than
    // there are accents, for the mode's own colours.
    const int width = kGap + kKULAccentColumns * (kCell + kGap);
    const int height = kGap + (kKULColourSchemeColorCount + 1) * (kCell + kGap);
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    KULLookAndFeel lf({mode, KULColourSchemeColorGrey});
    g.fillAll(lf.findColour(panelBackgroundColourId));
    // The order here is the column order in the picture. If kKULAccentColumns grew without new
    // entries, the rest of the array would be filled with id 0.
    static const int accentIds[kKULAccentColumns] = {
        accentDarkColourId,   accentDarkTextColourId, accentLightColourId,      accentLightTextColourId,
        accentDeepColourId,   accentDeepTextColourId, accentStrongColourId,     accentSoftColourId,
        complementStrongColourId, complementSoftColourId};
    static const int modeIds[] = {panelBackgroundColourId, pressedBackgroundColourId, lineColourId,
                                  softLineColourId,        mainTextColourId,          secondaryTextColourId};
    for (int accent = 0; accent < kKULColourSchemeColorCount; ++accent) {
        // One look-and-feel moves from accent to accent, so a row's colours must be read after
        // this call and before the next. After the loop it stays on the last accent, and the
        // mode's row below is read in that state.
        lf.setScheme({mode, KULColourSchemeColor(accent)});
        for (int c = 0; c < kKULAccentColumns; ++c) {
            g.setColour(lf.findColour(accentIds[c]));
            g.fillRect(kGap + c * (kCell + kGap), kGap + accent * (kCell + kGap), kCell, kCell);
        }
    }
    const int y = kGap + kKULColourSchemeColorCount * (kCell + kGap);
    for (int c = 0; c < int(std::size(modeIds)); ++c) {
        g.setColour(lf.findColour(modeIds[c]));
        g.fillRect(kGap + c * (kCell + kGap), y, kCell, kCell);
    }
    // The scroll-bar thumb, the one mode colour without a custom id.
    g.setColour(lf.findColour(juce::ScrollBar::thumbColourId));
    // Column 6 is the first one free after the six entries of modeIds, so this number has to move
    // when that table grows.
    g.fillRect(kGap + 6 * (kCell + kGap), y, kCell, kCell);
    return image;
}

juce::Image renderSmallControlsSheet(KULColourScheme scheme) {
    RecordingEditor editor;
    KULLookAndFeel lf(scheme);
    SheetPanel panel;
    panel.setLookAndFeel(&lf);
    panel.setSize(420, 150);
    // Owns the controls. Being declared after the panel, it is destroyed first, and the controls
    // leave the panel while it still exists.
    std::vector<std::unique_ptr<juce::Component>> parts;
    // Takes ownership of a new control, places it on the panel and returns it with its own type,
    // so that the caller can go on with setters that juce::Component lacks.
    auto add = [&](auto* c, juce::Rectangle<int> r) {
        parts.emplace_back(c);
        panel.addAndMakeVisible(c);
        c->setBounds(r);
        return c;
    };
    const char* buttonTexts[] = {"OSC 1", "FILTER", "LFO 2", ""};
    // Shows a plain, an active and an unlit button, and a last one without text.
    for (int i = 0; i < 4; ++i) {
        auto* b = add(new KULTextButton(editor), {10 + i * 70, 10, 64, 20});
        b->setText(buttonTexts[i]);
        b->setActive(i == 1);
        b->setUnlit(i == 2);
    }
    // The empty, half and full positions of a one-sided meter.
    const float oneSided[] = {0.0f, 0.5f, 1.0f};
    const char* titles[] = {"V", "A", "B"};
    for (int i = 0; i < 3; ++i) {
        auto* m = add(new KULValueMeterComponent(editor), {10 + i * 28, 40, 22, 22});
        m->setTitle(titles[i]);
        m->setValue(oneSided[i]);
    }
    // Both ends and both halfway points, so the bar is seen on either side of zero.
    const float twoSided[] = {-1.0f, -0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        auto* m = add(new KULValueMeterComponent(editor), {100 + i * 28, 40, 22, 22});
        m->setBidirectional(true);
        m->setTitle("PB");
        m->setValue(twoSided[i]);
    }
    auto* plain = add(new KULLabelComponent(editor), {10, 72, 90, 16});
    plain->setText("Cutoff");
    auto* emphasised = add(new KULLabelComponent(editor), {110, 70, 90, 20});
    emphasised->setText("Resonance");
    emphasised->setEmphasis(true);
    auto* scaled = add(new KULLabelComponent(editor), {210, 72, 90, 16});
    scaled->setText("Drive");
    scaled->setFontSize(0.0f);
    auto* left = add(new KULLabelComponent(editor), {310, 72, 100, 16});
    left->setText("Left");
    left->setJustificationType(juce::Justification::centredLeft);
    // The values 100 and 101 stand next to each other to show whether the gauge changes just past
    // 100, and 250 lies far beyond it.
    const unsigned short loads[] = {0, 87, 100, 101, 250};
    for (int i = 0; i < 5; ++i) {
        // The last gauge starts at 10 + 4 * 80 = 330 and ends at 402, inside the panel's 420.
        auto* gauge = add(new KULCPULoadComponent(editor), {10 + i * 80, 100, 72, 20});
        gauge->setCPULoad(loads[i]);
    }
    auto image = snapshot(panel);
    panel.setLookAndFeel(nullptr);
    return image;
}

// No menu is opened: the look-and-feel's drawing methods are called row by row with chosen flags,
// which gives states such as highlighted without a mouse.
juce::Image renderPopupMenuSheet(KULColourScheme scheme) {
    KULLookAndFeel lf(scheme);
    constexpr int kWidth = 220, kItem = 22;
    struct Row {
        const char* text;
        const char* shortcut;
        bool separator, active, highlighted, ticked, submenu, header;
    };
    // The flags are matched by position, in the order of the fields of Row. "Replicant" is the
    // only inactive row, and "Paste" is highlighted and ticked at once.
    const Row rows[] = {
        {"Oscillators", "", false, true, false, false, false, true},
        {"Sine", "", false, true, false, false, false, false},
        {"Saw", "", false, true, true, false, false, false},
        {"Square", "", false, true, false, true, false, false},
        {"Replicant", "", false, false, false, false, false, false},
        {"", "", true, true, false, false, false, false},
        {"More", "", false, true, false, false, true, false},
        {"Copy", "Ctrl+C", false, true, false, false, false, false},
        {"Paste", "Ctrl+V", false, true, true, true, false, false},
    };
    // Eight rows of 22, a separator of 7 and the 4 pixels of border give 187. The drawing loop
    // must use the same row heights, or the last rows would not fit the image.
    int height = 4;
    for (auto& r : rows) height += r.separator ? 7 : kItem;
    juce::Image image(juce::Image::ARGB, kWidth, height, true);
    juce::Graphics g(image);
    lf.drawPopupMenuBackground(g, kWidth, height);
    // Half of the 4 border pixels lie above the first row and half below the last; the rows are
    // inset by 2 at the sides as well.
    int y = 2;
    for (auto& r : rows) {
        const int h = r.separator ? 7 : kItem;
        const juce::Rectangle<int> area(2, y, kWidth - 4, h);
        // A header goes to a method of its own, which takes just the text, so its other flags have
        // no effect. The two null arguments of an item mean no icon and no special text colour.
        if (r.header)
            lf.drawPopupMenuSectionHeader(g, area, r.text);
        else
            lf.drawPopupMenuItem(g, area, r.separator, r.active, r.highlighted, r.ticked, r.submenu, r.text,
                                 r.shortcut, nullptr, nullptr);
        y += h;
    }
    return image;
}

juce::Image renderOverlaySheet(KULColourScheme scheme) {
    KULLookAndFeel lf(scheme);
    OverlayOwner owner;
    owner.setLookAndFeel(&lf);
    owner.setSize(1250, 720);
    // Blocks of strong colour that the blur visibly softens.
    struct Block : juce::Component {
        // The colour id of the inner area, looked up at paint time through the look-and-feel
        // inherited from the owner.
        int id;
        explicit Block(int i) : id(i) {}
        void paint(juce::Graphics& g) override {
            g.fillAll(findColour(accentDeepColourId));
            g.setColour(findColour(id));
            g.fillRect(getLocalBounds().reduced(12));
        }
    };
    std::vector<std::unique_ptr<Block>> blocks;
    const int ids[] = {accentDarkColourId, accentLightColourId, accentStrongColourId, complementStrongColourId,
                       mainTextColourId};
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(std::make_unique<Block>(ids[i]));
        owner.addAndMakeVisible(*blocks.back());
        // The fifth block spans x = 1000 to 1225, so all five fit the owner's width of 1250 with
        // gaps of 20 between them.
        blocks.back()->setBounds(20 + i * 245, 20, 225, 680);
    }
    // Shown once the blocks are in place, so that there is something behind the overlay to blur.
    owner.overlay.show("Import patch", "Release the mouse button to import the dragged patch");
    auto image = snapshot(owner);
    // Hidden again while the blocks and the look-and-feel are still there.
    owner.overlay.hide();
    owner.setLookAndFeel(nullptr);
    return image;
}

std::vector<Sheet> renderReferenceSheets() {
    std::vector<Sheet> out;
    for (int mode = 0; mode < kKULColourSchemeModeCount; ++mode)
        out.push_back({juce::String("colours_") + modeName(mode), renderColourSheet(KULColourSchemeMode(mode))});
    // Modes 0 and 3 are "light" and "hcdark", the two ends of the name table.
    for (int mode : {0, 3}) {
        const KULColourScheme scheme{KULColourSchemeMode(mode), KULColourSchemeColorBlue};
        out.push_back({juce::String("small_controls_") + modeName(mode), renderSmallControlsSheet(scheme)});
        out.push_back({juce::String("popup_menu_") + modeName(mode), renderPopupMenuSheet(scheme)});
        out.push_back({juce::String("overlay_") + modeName(mode), renderOverlaySheet(scheme)});
        // The returned vector lives until the loop ends, so its sheets can be moved out instead of
        // copied.
        for (auto& s : renderParamWidgetSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderBankAndToolbarSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderModulePanelSheets(scheme, modeName(mode))) out.push_back(std::move(s));
    }
    // The whole pages and the live displays are taken in "light" and "dark" instead, so a new kind
    // of sheet has to be put in the loop with the modes it needs.
    for (int mode : {0, 1}) {
        const KULColourScheme scheme{KULColourSchemeMode(mode), KULColourSchemeColorBlue};
        for (auto& s : renderSimplePageSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderDisplaySheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderAdvancedPageSheets(scheme, modeName(mode))) out.push_back(std::move(s));
    }
    return out;
}

// Sheets are grouped by mode here. A new renderer must be added to this loop as well as to the
// reference set, since neither function calls the other.
std::vector<Sheet> renderGallerySheets() {
    std::vector<Sheet> out;
    for (int mode = 0; mode < kKULColourSchemeModeCount; ++mode) {
        // The blue accent applies to everything except the colour sheet, which takes only the mode
        // and steps through all accents itself.
        const KULColourScheme scheme{KULColourSchemeMode(mode), KULColourSchemeColorBlue};
        out.push_back({juce::String("colours_") + modeName(mode), renderColourSheet(KULColourSchemeMode(mode))});
        out.push_back({juce::String("small_controls_") + modeName(mode), renderSmallControlsSheet(scheme)});
        out.push_back({juce::String("popup_menu_") + modeName(mode), renderPopupMenuSheet(scheme)});
        out.push_back({juce::String("overlay_") + modeName(mode), renderOverlaySheet(scheme)});
        for (auto& s : renderParamWidgetSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderBankAndToolbarSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderSimplePageSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderDisplaySheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderAdvancedPageSheets(scheme, modeName(mode))) out.push_back(std::move(s));
        for (auto& s : renderModulePanelSheets(scheme, modeName(mode))) out.push_back(std::move(s));
    }
    return out;
}

}  // namespace zorna_test
