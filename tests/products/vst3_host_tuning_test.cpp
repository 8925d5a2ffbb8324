// The plug-in's tuning menu from outside, in the console VST3 host: a slot filled from the
// 19-tone scale file of tests/data/tuning through TUNING > TUN2 > "Import SCL/KBM/both/SYX..."
// and a path typed into the chooser, all by synthesized X events; the note played through the
// slot sounds at its frequency, the host's saved state holds the slot's name and table, and
// the editor's Undo takes them back.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "patch/zorna_state_xml.h"
#include "products/vst3_host_support.h"
#include "support/signal_analysis.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zorna_host;

// The tests' data folder, found from this file's path as the compiler saw it (relative to the
// folder of the test program when the build passed it so).
juce::File dataFolder() {
    const juce::File here = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getChildFile(juce::String(__FILE__));
    return here.getParentDirectory().getParentDirectory().getChildFile("data/tuning");
}

// Pointer, clicks and keys on the display, as a person's.
class Display {
public:
    Display() : d_(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    void moveTo(juce::Point<int> at, int waitMs = 300) {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), at.x, at.y, CurrentTime);
        XFlush(d_);
        pump(waitMs);
    }
    void click(juce::Point<int> at) {
        moveTo(at, 150);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XFlush(d_);
        pump(80);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XFlush(d_);
        pump(400);
    }
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(d_, symbol);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XFlush(d_);
        pump(30);
    }
    // Lower-case letters, digits, '/' and '.' only: no shift.
    void type(std::string const& text) {
        for (char c : text) key(c == '/' ? XK_slash : c == '.' ? XK_period : KeySym(XStringToKeysym(std::string(1, c).c_str())));
    }
    void withControl(char c) {
        const KeyCode control = XKeysymToKeycode(d_, XK_Control_L);
        XTestFakeKeyEvent(d_, control, True, CurrentTime);
        key(KeySym(XStringToKeysym(std::string(1, c).c_str())));
        XTestFakeKeyEvent(d_, control, False, CurrentTime);
        XFlush(d_);
        pump(30);
    }
    void park() {
        const int s = DefaultScreen(d_);
        moveTo({DisplayWidth(d_, s) - 1, DisplayHeight(d_, s) - 1}, 100);
    }
    // The largest viewable top-level window of the display other than `except`.
    juce::Rectangle<int> largestWindowBesides(::Window except) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        juce::Rectangle<int> best;
        if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (children[i] == except || !XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
                if (a.width * a.height > best.getWidth() * best.getHeight()) best = {a.x, a.y, a.width, a.height};
            }
            if (children != nullptr) XFree(children);
        }
        return best;
    }

private:
    ::Display* d_;
};

// Editor coordinates: the TUNING button, the TUN2 row of its menu and the import item of
// TUN2's menu; the Undo button.
// TUN2's menu is taller than the editor, so it keeps one column and scrolls, and the framework
// places it as low as it fits: the menus' area is the editor less the 2-pixel menu border
// (y 2 to 718 of 720), the menu is that height less 24 (692), and its top is held at
// 718 - (692 + 6) = 20. Its first row ("Set As Global Tuning", 22 high) starts below the
// border at 22, then a separator (11) and the import row (22): the import row's middle is
// at 22 + 22 + 11 + 11 = 66. Across, the menu starts at the right edge of the TUN2 row.
const juce::Point<int> kTuning{594, 40};
const juce::Point<int> kTun2{610, 121};
const juce::Point<int> kTun2Right{680, 121};
const juce::Point<int> kImport{780, 66};
const juce::Point<int> kUndo{2 + 256 + 16, 24 + 16};

double playedPitch(PlayingInstance& host, int note) {
    std::vector<float> left;
    host.midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
    for (int k = 0; k < 150; ++k) {
        host.buffer.clear();
        host.plugin->processBlock(host.buffer, host.midi);
        host.midi.clear();
        left.insert(left.end(), host.buffer.getReadPointer(0), host.buffer.getReadPointer(0) + 512);
    }
    host.midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    host.blocks(60);
    const size_t from = 48000 * 8 / 10, n = 48000 / 2;
    EXPECT_GT(zorna_test::rms(left.data() + from, n), 0.01);
    return zorna_test::fundamental(left.data() + from, n, 48000.0);
}

// Slot 1 of the saved state document.
bool savedSlot(juce::AudioPluginInstance& plugin, ZornaTuning_t& slot) {
    const auto document = zorna_document(plugin);
    if (document == nullptr) return false;
    auto state = std::make_unique<ZornaState_t>();  // some 200 KB
    ZornaStateDefault(*state);
    if (!ZornaXMLRead(*document, *state)) return false;
    slot = state->tunings[1];
    return true;
}

TEST(Vst3Tuning, ASlotFilledFromTheNineteenToneFileThroughTheMenusPlaysSavesAndUndoes) {
    const juce::File scale = dataFolder().getChildFile("19tet.scl");
    ASSERT_TRUE(scale.existsAsFile()) << scale.getFullPathName();
    // A folder whose path the keys can type without shift.
    const juce::File folder("/tmp/zornatuning" + juce::String(int(::getpid())));
    struct Removed {
        juce::File folder;
        ~Removed() { folder.deleteRecursively(); }
    } removed{folder};
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(scale.copyFileTo(folder.getChildFile("19tet.scl")));

    writeSettings(true);
    PlayingInstance host;
    ASSERT_NE(host.plugin, nullptr);
    host.blocks(30);  // past the fade-in
    std::unique_ptr<juce::AudioProcessorEditor> editor(host.plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(10, 10);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    pump(1500);
    Display x;
    ASSERT_TRUE(x.ok());
    auto at = [&](juce::Point<int> p) { return editor->localPointToGlobal(p); };

    // The patch plays slot 1 (TUN2).
    juce::AudioProcessorParameter* tuning = nullptr;
    for (auto* parameter : host.plugin->getParameters())
        if (parameter->getName(64) == "Tuning") tuning = parameter;
    ASSERT_NE(tuning, nullptr);
    tuning->setValueNotifyingHost(tuning->getValueForText("Tuning 2"));
    host.blocks(10);
    const double plain = 440.0 * std::pow(2.0, 1.0 / 12.0);
    EXPECT_NEAR(playedPitch(host, 70), plain, 0.5) << "twelve-tone before the import";

    // TUNING > TUN2 > "Import SCL/KBM/both/SYX...": resting on TUN2 opens its menu, the
    // pointer goes along the row into it.
    x.click(at(kTuning));
    x.moveTo(at(kTun2), 500);
    x.moveTo(at(kTun2Right), 500);
    x.moveTo(at(kImport), 300);
    x.click(at(kImport));
    pump(800);
    const ::Window editorWindow = (::Window)(juce::pointer_sized_uint)editor->getPeer()->getNativeHandle();
    const juce::Rectangle<int> chooser = x.largestWindowBesides(editorWindow);
    ASSERT_EQ(chooser.getWidth(), 600) << "the framework's own chooser";
    ASSERT_EQ(chooser.getHeight(), 500);
    // Its path box (top), the first row of its list, and its Open button (bottom right).
    const auto in = [&](int px, int py) { return chooser.getPosition() + juce::Point<int>(px, py); };
    x.click(in(270, 60));
    x.withControl('a');
    x.type(folder.getFullPathName().toStdString());
    x.key(XK_Return);
    pump(1000);  // the folder's listing
    x.click(in(200, 94));
    x.click(in(540, 476));
    x.park();
    pump(600);

    ZornaTuning_t slot{};
    ASSERT_TRUE(savedSlot(*host.plugin, slot));
    EXPECT_STREQ(slot.name, "19tet");
    // The table is the 19-tone scale over middle C: note 60 at 261.63 Hz, 19 steps an octave
    // (pitches below 1 are raised to 1, those above 127 held there).
    for (int n = 0; n < 128; ++n) {
        const double expected = std::clamp(60.0 + (n - 60) * 12.0 / 19.0, 1.0, 127.0);
        const double stored = slot.table.semitones[n] + slot.table.fractions[n] / 16384.0;
        EXPECT_NEAR(stored, expected, 2.0 / 16384.0) << "note " << n;
    }
    // Degree 0 on middle C: note 70 is ten 19ths of an octave above it.
    EXPECT_NEAR(playedPitch(host, 70), 261.62556530059874 * std::pow(2.0, 10.0 / 19.0), 0.5);

    // The editor's Undo: the slot as it was, and the note with it.
    x.click(at(kUndo));
    x.park();
    pump(300);
    ASSERT_TRUE(savedSlot(*host.plugin, slot));
    EXPECT_STREQ(slot.name, "");
    for (int n = 0; n < 128; ++n) EXPECT_EQ(slot.table.semitones[n], n) << "note " << n;
    EXPECT_NEAR(playedPitch(host, 70), plain, 0.5);

    editor.reset();
    pump(200);
}

}  // namespace
