// The standalone program's TUNING menu under synthesized X events: TUNING > TUN2 > a preset,
// as a person picks it, the menus as reviewed pictures (tests/editor/reference), and the
// program's saved state holding the slot's name and table after it quit.
// The framework's headers before the display's, whose macros would meet their names.
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/shell/tuning_presets.h"
#include "patch/zorna_state_xml.h"
#include "products/standalone_x11_fixture.h"

namespace {

using namespace zorna_x11;

// Editor coordinates: the TUNING button in the toolbar row, the TUN2 row of its menu, and
// the "Kirnberger III" row of TUN2's menu (its second section, "Well Temperament").
// TUN2's menu is taller than the editor, so it keeps one column and scrolls, and the framework
// places it as low as it fits: the menus' area is the editor less the 2-pixel menu border
// (y 2 to 766 of 768), the menu is that height less 24 (740), and its top is held at
// 766 - (740 + 6) = 20, its first row starting below the border at 22. The Kirnberger row's
// middle lies 407 below the first row's top (the rows, separators and section headers above
// it), so at 22 + 407 = 429.
const juce::Point<int> kTuning{594, 40};
const juce::Point<int> kTun2{610, 121};
const juce::Point<int> kTun2Right{680, 121};
const juce::Point<int> kKirnberger{770, 429};
// A spot of the status bar with nothing to click.
const juce::Point<int> kQuiet{600, 708};

const tuning_preset_t& preset(const char* name) {
    for (auto const& p : tuning_presets)
        if (std::string(p.name) == name) return p;
    ADD_FAILURE() << name;
    return tuning_presets[0];
}

class StandaloneTuning : public Standalone {
protected:
    void moveTo(juce::Point<int> at) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
        XFlush(display);
        sleepMs(400);
    }
    // The program's saved state from its settings file, read by the state's own reader.
    bool savedState(ZornaState_t& state) {
        for (auto const& f : home.findChildFiles(juce::File::findFiles, true, "*.settings")) {
            auto xml = juce::XmlDocument::parse(f);
            if (xml == nullptr) continue;
            for (auto* value : xml->getChildWithTagNameIterator("VALUE")) {
                if (value->getStringAttribute("name") != "filterState") continue;
                juce::MemoryBlock block;
                if (!block.fromBase64Encoding(value->getStringAttribute("val"))) return false;
                auto document = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
                return document != nullptr && ZornaXMLRead(*document, state);
            }
        }
        return false;
    }
};

TEST_F(StandaloneTuning, APresetIsPickedFromTheMenusOfTheTuningButton) {
    start();
    constexpr int W = 1250, H = 768;
    const auto origin = editorOrigin(W, H);
    auto shot = [&](juce::String const& name) {
        const auto image = grab({origin.x, origin.y, W, H});
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(zorna_test::compareWithReference(image, name), "");
    };

    click(origin + kTuning);
    // Resting on TUN2 opens its menu beside it; the pointer then goes along the row into it.
    moveTo(origin + kTun2);
    moveTo(origin + kTun2Right);
    sleepMs(400);
    moveTo(origin + kKirnberger);
    shot("standalone_tuning_tun2");
    click(origin + kKirnberger);

    // Opened again, the menu names the slot by its new tuning.
    click(origin + kTuning);
    shot("standalone_tuning_chosen");
    click(origin + kQuiet);  // closes the menu

    EXPECT_TRUE(close());
    auto saved = std::make_unique<ZornaState_t>();  // some 200 KB
    ZornaStateDefault(*saved);
    ZornaState_t& state = *saved;
    ASSERT_TRUE(savedState(state)) << "the program saved its state";
    EXPECT_STREQ(state.tunings[1].name, "Kirnberger III");
    const tuning_table_t expected = preset("Kirnberger III").definition().tuning_table();
    EXPECT_EQ(std::memcmp(&state.tunings[1].table, &expected, sizeof expected), 0);
    EXPECT_STREQ(state.tunings[0].name, "") << "only TUN2";
}

}  // namespace
