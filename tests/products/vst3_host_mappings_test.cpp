// The plug-in's MIDI Mappings menu in a host: a controller chosen with the pointer shows in the
// host's saved state, and the editor's Undo takes it back.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "products/vst3_host_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace {

using namespace zorna_host;

// The pointer moved to a point of the editor, as a hand moves it, and left there.
void pointAt(juce::Component& window, juce::Point<int> local) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const auto at = window.localPointToGlobal(local);
    XTestFakeMotionEvent(d, DefaultScreen(d), at.x, at.y, CurrentTime);
    XCloseDisplay(d);
    pump(250);
}

juce::String mappingText(juce::AudioPluginInstance& plugin) {
    const auto document = zorna_document(plugin);
    if (document == nullptr) return {};
    const auto* mapping = document->getChildByName("MIDIMapping");
    return mapping != nullptr ? mapping->toString() : juce::String();
}

// The editor of the host's 1250 x 720 window: the MIDI Mappings button at x 754 of the toolbar
// row (y 26, 32 x 28) opens its menu below it (x 754, y 54); the row "1. CC 1" under "Control A"
// is 277 pixels into the menu, and its controller submenu opens at its right (x 951, y 20) with
// "CC 12" on the same height. Undo is the toolbar button at x 258.
TEST(Vst3Mappings, AControllerChosenFromTheMIDIMappingsMenuIsSavedAndUndone) {
    writeSettings(true);
    PlayingInstance instance;
    ASSERT_NE(instance.plugin, nullptr);
    auto& plugin = *instance.plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(10, 10);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    pump(1200);
    ASSERT_EQ(editor->getWidth(), 1250);
    ASSERT_EQ(editor->getHeight(), 720);
    instance.blocks(2);

    const auto before = zorna_document(plugin);
    ASSERT_NE(before, nullptr);
    const auto* mapping = before->getChildByName("MIDIMapping");
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(mapping->getIntAttribute("ctrl0CC0"), 1) << "control A starts on the modulation wheel";

    clickAt(*editor, {754 + 16, 26 + 14});
    const juce::Point<int> row{754 + 98, 54 + 277 + 11};
    pointAt(*editor, row);
    pointAt(*editor, row + juce::Point<int>(4, 0));
    pump(400);  // the submenu opens after a pause on its row
    // Straight across into the submenu, along the row.
    for (int x = row.x + 30; x <= 951 + 50; x += 30) pointAt(*editor, {x, row.y});
    clickAt(*editor, {951 + 50, row.y});
    instance.blocks(2);

    const auto after = zorna_document(plugin);
    ASSERT_NE(after, nullptr);
    const auto* changed = after->getChildByName("MIDIMapping");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->getIntAttribute("ctrl0CC0"), 12);
    // Nothing else of the mapping moved.
    juce::XmlElement expected(*mapping);
    expected.setAttribute("ctrl0CC0", 12);
    EXPECT_TRUE(changed->isEquivalentTo(&expected, false)) << changed->toString();

    clickAt(*editor, {258 + 16, 26 + 14});
    instance.blocks(2);
    EXPECT_EQ(mappingText(plugin), mapping->toString()) << "Undo restores the mapping";
    const auto undone = zorna_document(plugin);
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(without_clock(*undone), without_clock(*before)) << "and the rest of the state as it was";
    editor.reset();
    pump(200);
}

}  // namespace
