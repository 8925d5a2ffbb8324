/*
 * Draws the bank list, the toolbar controls and both matrices of the simple page. Each renderer
 * puts real components on a panel, brings them into the wanted state through setters or by calling
 * their event handlers directly, and takes the snapshot before it detaches the look-and-feel. The
 * two public functions build the look-and-feel that their pictures share and pair each picture
 * with a name that ends in the mode's name.
 */
#include "bank_toolbar_sheets.h"

#include "editor/components/kul_bank_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_simple_view_component.h"
#include "editor/components/kul_toolbar_button.h"
#include "editor/components/kul_toolbar_knob.h"
#include "recording_editor.h"

#include <cstring>
#include <memory>

namespace zorna_test {

namespace {

// Children without a look-and-feel of their own use the one set on this panel, so a single call on
// the panel styles the whole picture.
class Panel : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
};

// A made-up single click at the component's centre. Handlers can be called with it directly, so
// the real pointer need not move.
juce::MouseEvent eventAt(juce::Component& c, juce::ModifierKeys mods) {
    auto const p = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                            &c, juce::Time(), p, juce::Time(), 1, false);
}

const char* const kNames[] = {"Glass Choir", "Low Brass", "Tin Marimba", "Night Pad", "Reed Organ",
                              "Bowed Steel", "Wind Harp", "Soft Pluck", "Drift Bells", "Dust Keys"};

juce::Image renderBank(KULLookAndFeel& lf) {
    RecordingBankDelegate delegate;
    for (int i = 0; i < 200; ++i) {
        auto& p = delegate.bank[size_t(i)];
        // The copy below leaves out the terminator, so the name ends only because the whole field
        // was zeroed first.
        std::memset(p.name, 0, sizeof p.name);
        // Names and the section byte repeat every ten patches: patches 2 and 12 are both "Tin
        // Marimba" with the byte at 2.
        const char* name = kNames[i % 10];
        std::memcpy(p.name, name, std::strlen(name));
        p.sections[1] = (unsigned char)(i % 10);  // 9: out of the list, grey
    }
    delegate.current = 2;
    Panel panel;
    panel.setLookAndFeel(&lf);
    panel.setSize(194, 640);
    KULBankComponent bank(delegate);
    panel.addAndMakeVisible(bank);
    bank.setBounds(0, 0, 194, 640);
    bank.update();
    bank.getList().selectRow(5);  // another row selected (the current one keeps its badge)
    // The handler is called without a drop or a drag exit after it, so the marker is still there
    // when the snapshot is taken.
    bank.getList().itemDragMove({juce::var(2), &bank.getList(), {40, 9 * 22}});  // marker over row 9
    auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    panel.setLookAndFeel(nullptr);
    return image;
}

juce::Image renderToolbar(KULLookAndFeel& lf) {
    RecordingEditor editor;
    Panel panel;
    panel.setLookAndFeel(&lf);
    std::vector<std::unique_ptr<juce::Component>> owned;
    // Rows: normal style, outlined style; columns: idle, hovered, pressed, active, unlit,
    // disabled. Each row once with an icon, our MIDI glyph and a captioned text.
    const int cell = 64, gap = 8;
    // Grows with each finished row and gives the panel's height at the end, which is why the panel
    // is sized last.
    int y = gap;
    for (int outlined = 0; outlined < 2; ++outlined) {
        for (int content = 0; content < 3; ++content) {
            for (int state = 0; state < 6; ++state) {
                auto button = std::make_unique<KULToolbarButton>(editor);
                button->outlinedStyle = outlined != 0;
                if (content == 0) button->setIcon(FontAwesome_Undo);
                if (content == 1) button->setIcon(juce::String("midiplug"));
                if (content == 2) {
                    button->setAboveText(outlined ? "" : "TUNING");
                    button->setText(outlined ? "ALT MTX" : "OFF");
                    button->setFontSize(outlined ? 0.0f : 12.0f);
                }
                panel.addAndMakeVisible(*button);
                // The column pitch is 64 + 8 = 72, so state 3 starts at x = 8 + 3 * 72 = 224. The
                // outlined text button is only 24 high, but its row still takes up 32.
                button->setBounds(gap + state * (cell + gap), y, cell, outlined && content == 2 ? 24 : 32);
                // A press is preceded by an enter event, as with a real mouse. No exit or release
                // follows, so the state holds until the snapshot.
                if (state == 1 || state == 2) button->mouseEnter(eventAt(*button, {}));
                if (state == 2) button->mouseDown(eventAt(*button, juce::ModifierKeys::leftButtonModifier));
                if (state == 3) button->setActive(true);
                if (state == 4) button->setUnlit(true);
                if (state == 5) button->setEnabled(false);
                owned.push_back(std::move(button));
            }
            y += 32 + gap;
        }
    }
    for (int i = 0; i < 6; ++i) {
        auto knob = std::make_unique<KULToolbarKnob>(editor);
        // Gives 0, 51, 102, 153, 204 and 255, the whole range of a byte in even steps.
        knob->setValue((unsigned char)(i * 51));
        panel.addAndMakeVisible(*knob);
        // The extra 16 centres a knob of 32 in a column of 64.
        knob->setBounds(gap + i * (cell + gap) + 16, y, 32, 32);
        owned.push_back(std::move(knob));
    }
    y += 32 + gap;
    // Six button rows and the knob row, each 40 with its gap, give 8 + 7 * 40 = 288 in height; the
    // width is 8 + 6 * 72 = 440.
    panel.setSize(gap + 6 * (cell + gap), y);
    auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // Destroying the controls takes them off the panel, so the look-and-feel change below no
    // longer reaches them.
    owned.clear();
    panel.setLookAndFeel(nullptr);
    return image;
}

}  // namespace

std::vector<Sheet> renderBankAndToolbarSheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    return {{"bank_list_" + modeName, renderBank(lf)}, {"toolbar_" + modeName, renderToolbar(lf)}};
}

std::vector<Sheet> renderSimplePageSheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    RecordingEditor editor;
    std::vector<Sheet> out;
    for (bool alternate : {false, true}) {
        // Chosen before the page is built, and each pass builds a new panel and page, so nothing
        // carries over from the main matrix to the alternate one.
        editor.setSimpleMatrixIsAlternate(alternate);
        Panel panel;
        panel.setLookAndFeel(&lf);
        panel.setSize(1056, 560);
        KULSimpleViewComponent page(editor);
        panel.addAndMakeVisible(page);
        page.setBounds(panel.getLocalBounds());
        // Called directly because the plain panel has no code to pass a scheme on to its children.
        page.parentColourSchemeDidChange(scheme);
        out.push_back({juce::String("simple_page_") + (alternate ? "alternate_" : "main_") + modeName,
                       panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f)});
        // Taken off first, so that detaching the look-and-feel does not reach the page.
        panel.removeChildComponent(&page);
        panel.setLookAndFeel(nullptr);
    }
    return out;
}

}  // namespace zorna_test
