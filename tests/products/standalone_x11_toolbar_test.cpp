// The real standalone program's toolbar popups and its audio/MIDI settings dialog under
// synthesized X events: MONITOR to Reverb and off, POLYPHONY to 8 voices and a tempo typed,
// each shown as reviewed (tests/editor/reference); the first start's settings dialog over the
// blurred window, closed by Escape, never shown again, opened from the toolbar and with
// Ctrl+comma, and Ctrl+W closing the program with its state saved.
// The framework first: the X headers of the fixture define names the framework uses.
#include <juce_audio_processors/juce_audio_processors.h>

#include "products/standalone_x11_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace zorna_x11;

constexpr int W = 1250, H = 768;
// Toolbar button centres in editor coordinates: the row at y 24, packed from x 2 (knob 32,
// Previous, Next 32 each, Save 96, VIEW 64, Undo, Redo, Copy, Paste, Reset, Randomize 32 each,
// MODE 48, POLYPHONY 64, TUNING 64, TEMPO 64, MONITOR 64, MIDI Mappings 32, Audio/MIDI Settings
// 32, Manual 32).
const juce::Point<int> kNextPatch{2 + 64 + 16, 40};
const juce::Point<int> kPolyphony{2 + 496 + 32, 40};
const juce::Point<int> kTempo{2 + 624 + 32, 40};
const juce::Point<int> kMonitor{2 + 688 + 32, 40};
const juce::Point<int> kSettings{2 + 784 + 16, 40};
// Between the toolbar's last button and the logo: nothing there takes a click.
const juce::Point<int> kEmptyToolbar{1000, 40};
// What the toolbar's popups are photographed in: the toolbar's middle and the page below it.
const juce::Rectangle<int> kMenuArea{440, 24, 460, 330};

class StandaloneToolbar : public Standalone {
protected:
    juce::Image shotOf(juce::Point<int> origin, juce::Rectangle<int> area) {
        return grab(area.translated(origin.x, origin.y));
    }

    void key(KeySym sym, bool control = false) { pressKey(sym, control ? XK_Control_L : 0, 120); }

    void moveTo(juce::Point<int> at) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
        XFlush(display);
        sleepMs(150);
    }

    // The viewable top-level window of the program with that title, or 0.
    Window windowTitled(const char* title) {
        for (auto const& [w, a] : processWindows(display, pidAtom, pid)) {
            // The program writes its titles as UTF-8 text, which XFetchName does not read.
            Atom type = None;
            int format = 0;
            unsigned long length = 0, after = 0;
            unsigned char* name = nullptr;
            bool same = false;
            if (XGetWindowProperty(display, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &length,
                                   &after, &name) == Success &&
                name != nullptr) {
                same = format == 8 && std::strlen(title) == length && std::memcmp(name, title, length) == 0;
                XFree(name);
            }
            if (same) return w;
        }
        return 0;
    }

    Window waitForWindow(const char* title, int ms = 3000) {
        Window w = 0;
        for (int waited = 0; waited < ms && (w = windowTitled(title)) == 0; waited += 100) sleepMs(100);
        return w;
    }

    juce::Rectangle<int> rootBounds(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    // The open popup menu under a toolbar button: from its top edge below the button down to
    // where its plain left margin ends (root coordinates), and the height of one of its items.
    juce::Rectangle<int> menuUnder(juce::Point<int> origin, juce::Point<int> button, int items, int& itemHeight) {
        const int x = origin.x + button.x - 28, top = origin.y + 57;
        const auto column = grab({x, top, 1, 400});
        const auto background = column.getPixelAt(0, 3);
        int bottom = 3;
        while (bottom + 1 < column.getHeight() && column.getPixelAt(0, bottom + 1) == background) ++bottom;
        itemHeight = (bottom - 4) / items;
        return {x, top, 60, bottom + 1};
    }

    // Pixels outside `covered` (editor coordinates) that differ from the reference picture by
    // more than anti-aliasing does. Where a dialog window was, a bare display without a
    // compositor may leave a column of it until the next paint of that spot.
    static int changedOutside(juce::Image const& shot, juce::String const& reference, juce::Rectangle<int> covered) {
        const auto ref = juce::ImageFileFormat::loadFrom(zorna_test::referenceFolder().getChildFile(reference + ".png"));
        if (!ref.isValid() || ref.getBounds() != shot.getBounds()) {
            ADD_FAILURE() << zorna_test::compareWithReference(shot, reference);  // writes the picture to review
            return -1;
        }
        int changed = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x) {
                if (covered.contains(x, y)) continue;
                const auto a = shot.getPixelAt(x, y), b = ref.getPixelAt(x, y);
                const int d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                        std::abs(a.getBlue() - b.getBlue())});
                if (d > 96) ++changed;
            }
        return changed;
    }

    // A click on an empty spot of the editor gives it the keys. Without a window manager the
    // display's focus reaches the window only after the click has been handled, so a second
    // click finds the window focused and the editor takes the keys (the callers try again
    // when the display was slower still).
    void focusEditor(juce::Point<int> origin) {
        click(origin + kEmptyToolbar);
        click(origin + kEmptyToolbar);
        moveTo(origin + kEmptyToolbar);
    }

    // The program's exit status when it ends by itself within `ms`, else -1 (still running).
    int exitStatus(int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                window = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            sleepMs(100);
        }
        return -1;
    }

    juce::File settingsFile() const { return home.getChildFile(".config/Zorna Q/ZornaQ.xml"); }
    juce::File programSettings() const { return home.getChildFile(".config/Zorna Q.settings"); }
};

TEST_F(StandaloneToolbar, MonitorPolyphonyAndTempoFromTheirPopups) {
    start();
    const auto origin = editorOrigin(W, H);
    auto shot = [&](juce::String const& name, juce::Rectangle<int> area = kMenuArea) {
        const auto image = shotOf(origin, area);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(zorna_test::compareWithReference(image, name), "");
    };

    // MONITOR: the eleven points under the button; Reverb, the last, is chosen.
    click(origin + kMonitor);
    shot("standalone_toolbar_monitor_menu");
    int item = 0;
    auto menu = menuUnder(origin, kMonitor, 11, item);
    ASSERT_GT(item, 10) << menu.toString();
    click({menu.getX() + 30, menu.getBottom() - 2 - item / 2});
    shot("standalone_toolbar_monitor_reverb");
    // One more click switches listening off, without a menu.
    click(origin + kMonitor);
    EXPECT_EQ(windowTitled("Internal Tempo"), 0u);
    shot("standalone_toolbar_start");

    // POLYPHONY: 8 voices, the second of four.
    click(origin + kPolyphony);
    shot("standalone_toolbar_polyphony_menu");
    menu = menuUnder(origin, kPolyphony, 4, item);
    ASSERT_GT(item, 10) << menu.toString();
    click({menu.getX() + 30, menu.getY() + 2 + item + item / 2});
    shot("standalone_toolbar_polyphony_8");

    // TEMPO: the dialog from the menu's first item, 180 typed over the selected 120, Return.
    click(origin + kTempo);
    shot("standalone_toolbar_tempo_menu");
    menu = menuUnder(origin, kTempo, 2, item);
    click({menu.getX() + 30, menu.getY() + 2 + item / 2});
    const Window dialog = waitForWindow("Internal Tempo");
    ASSERT_NE(dialog, 0u) << "the tempo dialog did not open";
    moveTo(rootBounds(dialog).getCentre());
    key(XK_a, true);
    for (KeySym k : {XK_1, XK_8, XK_0}) key(k);
    key(XK_Return);
    sleepMs(500);
    parkPointer();
    sleepMs(400);
    EXPECT_EQ(windowTitled("Internal Tempo"), 0u) << "OK closed the dialog";
    shot("standalone_toolbar_tempo_180");

    EXPECT_TRUE(close());
}

TEST_F(StandaloneToolbar, TheFirstStartOpensTheAudioSettingsOverTheBlurredWindow) {
    // A fresh settings file: the program has never run.
    ASSERT_TRUE(settingsFile().replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"UseSoftwareRenderer\" val=\"1\"/>\n"
                                               "  <VALUE name=\"FeedbackSpeed\" val=\"2\"/>\n</PROPERTIES>\n"));
    start();
    auto origin = editorOrigin(W, H);
    auto editorShot = [&] { return grab({origin.x, origin.y, W, H}); };

    Window dialog = waitForWindow("Audio/MIDI Settings");
    ASSERT_NE(dialog, 0u) << "no settings dialog on the first start";
    auto covered = rootBounds(dialog).translated(-origin.x, -origin.y).expanded(2);
    EXPECT_GT(changedOutside(editorShot(), "standalone_toolbar_settings_closed", covered), 10000) << "the window is blurred";
    // Escape closes it, and the overlay goes with it.
    moveTo(rootBounds(dialog).getCentre());
    key(XK_Escape);
    sleepMs(600);
    EXPECT_EQ(windowTitled("Audio/MIDI Settings"), 0u) << "Escape closes the dialog";
    parkPointer();
    sleepMs(400);
    EXPECT_EQ(changedOutside(editorShot(), "standalone_toolbar_settings_closed", covered), 0) << "the overlay went";


    // The toolbar button opens it again, and Escape ends it likewise.
    click(origin + kSettings);
    dialog = waitForWindow("Audio/MIDI Settings");
    ASSERT_NE(dialog, 0u) << "the toolbar button opens the dialog";
    covered = rootBounds(dialog).translated(-origin.x, -origin.y).expanded(2);
    EXPECT_GT(changedOutside(editorShot(), "standalone_toolbar_settings_closed", covered), 10000);
    moveTo(rootBounds(dialog).getCentre());
    key(XK_Escape);
    sleepMs(600);
    parkPointer();
    sleepMs(400);
    EXPECT_EQ(windowTitled("Audio/MIDI Settings"), 0u);
    EXPECT_EQ(changedOutside(editorShot(), "standalone_toolbar_settings_closed", covered), 0);

    // Ctrl+comma, typed into the window (clicked first, as a person would), opens it too.
    dialog = 0;
    for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
        focusEditor(origin);
        key(XK_comma, true);
        dialog = waitForWindow("Audio/MIDI Settings", 2000);
    }
    ASSERT_NE(dialog, 0u) << "Ctrl+comma opens the dialog";
    moveTo(rootBounds(dialog).getCentre());
    key(XK_Escape);
    sleepMs(600);
    EXPECT_EQ(windowTitled("Audio/MIDI Settings"), 0u);

    // A patch chosen, then Ctrl+W: the program saves its state into its settings and quits.
    click(origin + kNextPatch);
    int status = -1;
    for (int attempt = 0; attempt < 3 && status < 0; ++attempt) {
        focusEditor(origin);
        key(XK_w, true);
        status = exitStatus(3000);
    }
    EXPECT_EQ(status, 0) << "Ctrl+W quits with status 0";
    const auto settings = juce::parseXML(settingsFile());
    ASSERT_NE(settings, nullptr);
    bool firstRunRecorded = false;
    for (auto* v : settings->getChildIterator())
        if (v->getStringAttribute("name") == "DidFirstRun") firstRunRecorded = v->getIntAttribute("val") == 1;
    EXPECT_TRUE(firstRunRecorded) << settingsFile().loadFileAsString();
    const auto program = juce::parseXML(programSettings());
    ASSERT_NE(program, nullptr) << "no " << programSettings().getFullPathName();
    juce::String filterState;
    for (auto* v : program->getChildIterator())
        if (v->getStringAttribute("name") == "filterState") filterState = v->getStringAttribute("val");
    juce::MemoryBlock block;
    ASSERT_TRUE(block.fromBase64Encoding(filterState)) << "filterState is Base64";
    const auto state = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    ASSERT_NE(state, nullptr) << "filterState holds the processor's state document";
    EXPECT_TRUE(state->hasTagName("State")) << state->getTagName();

    // The second start shows no dialog, and the patch chosen.
    start();
    origin = editorOrigin(W, H);
    EXPECT_EQ(waitForWindow("Audio/MIDI Settings", 1500), 0u) << "the dialog shows on the first start only";
    // The patch chosen, with an empty undo history.
    EXPECT_EQ(zorna_test::compareWithReference(editorShot(), "standalone_toolbar_restored"), "");
    EXPECT_TRUE(close());
}

TEST_F(StandaloneToolbar, TheWindowFollowsTheEditorsLimitsAndKeepsItsOptionsMenu) {
    start();
    auto origin = editorOrigin(W, H);
    const auto frame = rootBounds(window);

    // The title bar's "Options" menu opens the same settings dialog.
    // The menu opens at the pointer, its first item "Audio/MIDI Settings...".
    const juce::Point<int> options{frame.getX() + 38, frame.getY() + (origin.y - frame.getY()) / 2};
    click(options);
    click(options + juce::Point<int>(60, 10));
    const Window dialog = waitForWindow("Audio/MIDI Settings");
    ASSERT_NE(dialog, 0u) << "Options > Audio/MIDI Settings... opens the dialog";
    moveTo(rootBounds(dialog).getCentre());
    key(XK_Escape);
    sleepMs(600);
    EXPECT_EQ(windowTitled("Audio/MIDI Settings"), 0u);

    // The editor's corner dragged far inwards: the editor stops at its smallest size, and the
    // window around it with it.
    drag(origin + juce::Point<int>(W - 6, H - 6), origin + juce::Point<int>(W - 6 - 300, H - 6 - 300));
    const auto after = rootBounds(window);
    EXPECT_EQ(frame.getWidth() - after.getWidth(), W - 1175);
    EXPECT_EQ(frame.getHeight() - after.getHeight(), H - 650);
    EXPECT_TRUE(close());
}

}  // namespace
