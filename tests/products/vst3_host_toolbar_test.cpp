// The plug-in's editor in the console host: the standalone program's window hooks do nothing
// here (no settings dialog on the first opening, no Audio/MIDI Settings button, Ctrl+W closes
// nothing), and POLYPHONY chosen from its popup reaches the host's saved state, Undo taking it
// back.
#include "products/vst3_host_support.h"

#include <X11/keysym.h>

namespace {

using namespace zorna_host;

// The top-level windows on the display that are mapped.
int mappedTopLevelWindows() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int mapped = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) ++mapped;
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return mapped;
}

// Ctrl+W typed with the pointer over a window of ours.
void controlW(juce::Component& window) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const auto at = window.localPointToGlobal(juce::Point<int>(600, 400));
    XTestFakeMotionEvent(d, DefaultScreen(d), at.x, at.y, CurrentTime);
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), w = XKeysymToKeycode(d, XK_w);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, w, True, CurrentTime);
    XTestFakeKeyEvent(d, w, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XCloseDisplay(d);
    pump(500);
}

int documentPolyphony(juce::AudioPluginInstance& plugin) {
    const auto document = zorna_document(plugin);
    return document != nullptr ? document->getIntAttribute("polyphony", -1) : -1;
}

TEST(Vst3Toolbar, TheStandaloneHooksAreInertAndPolyphonyIsUndoneFromTheHostsState) {
    writeSettings(true);
    const juce::File settings =
        juce::File(juce::String::fromUTF8(std::getenv("XDG_CONFIG_HOME"))).getChildFile("Zorna Q/ZornaQ.xml");
    PlayingInstance instance;
    ASSERT_NE(instance.plugin, nullptr);
    auto& plugin = *instance.plugin;
    const int windowsBefore = mappedTopLevelWindows();
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(10, 10);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    pump(1500);

    // The editor's own window and nothing else: no settings dialog on its first opening, and
    // the first-run key is the standalone program's alone.
    EXPECT_EQ(mappedTopLevelWindows(), windowsBefore + 1);
    EXPECT_FALSE(settings.loadFileAsString().contains("DidFirstRun"));
    auto shot = grab(*editor);
    ASSERT_TRUE(shot.isValid());
    // The Manual button ends the toolbar where the standalone program's Audio/MIDI Settings
    // button would stand: its icon, then nothing.
    EXPECT_FALSE(isUniform(shot, {786 + 4, 24 + 6, 24, 20}));
    EXPECT_TRUE(isUniform(shot, {818 + 2, 24 + 2, 60, 28}));

    // Ctrl+W: the window stays, the host goes on.
    controlW(*editor);
    EXPECT_TRUE(editor->isShowing());
    EXPECT_EQ(mappedTopLevelWindows(), windowsBefore + 1);
    instance.blocks(4);

    // POLYPHONY: its popup under the button, "8 voices" the second of four items.
    ASSERT_EQ(documentPolyphony(plugin), 16);
    const juce::Point<int> polyphony{2 + 496 + 32, 40};
    clickAt(*editor, polyphony);
    shot = grab(*editor);
    const int x = polyphony.x - 28, top = 57;
    const auto background = shot.getPixelAt(x, top + 3);
    int bottom = top + 3;
    while (bottom + 1 < shot.getHeight() && shot.getPixelAt(x, bottom + 1) == background) ++bottom;
    const int item = (bottom - top - 4) / 4;
    ASSERT_GT(item, 10) << "no menu under the button";
    clickAt(*editor, {x + 30, top + 2 + item + item / 2});
    instance.blocks(4);
    EXPECT_EQ(documentPolyphony(plugin), 8) << "the host's saved state holds the choice";

    // Undo, from the toolbar.
    clickAt(*editor, {2 + 256 + 16, 40});
    instance.blocks(4);
    EXPECT_EQ(documentPolyphony(plugin), 16);

    editor.reset();
    pump(200);
}

}  // namespace
