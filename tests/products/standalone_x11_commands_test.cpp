// The standalone program's shortcuts, menu bar and clipboard under synthesized X events: a
// shortcut typed and undone, the File and Edit menus open, and the text Copy Patch leaves on
// the display's CLIPBOARD selection read by this process while the program runs.
#include "editor/shell/patch_edit_operations.h"
#include "patch/patch_bank.h"
#include "products/standalone_x11_fixture.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace zorna_x11;

constexpr int W = 1250, H = 768;

// Pixels that differ by more than a rounding step of the drawing (one repaint of a soft
// shadow may land a unit apart).
int differingPixels(juce::Image const& a, juce::Image const& b) {
    if (a.getBounds() != b.getBounds()) return a.getWidth() * a.getHeight();
    auto apart = [](juce::Colour p, juce::Colour q) {
        return std::abs(int(p.getRed()) - int(q.getRed())) > 4 || std::abs(int(p.getGreen()) - int(q.getGreen())) > 4 ||
               std::abs(int(p.getBlue()) - int(q.getBlue())) > 4;
    };
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) n += apart(a.getPixelAt(x, y), b.getPixelAt(x, y));
    return n;
}

class StandaloneCommands : public Standalone {
protected:
    // Presses the keys in order and releases them in reverse, as a person holds modifiers.
    void keys(std::initializer_list<KeySym> syms) {
        // The keyboard goes to the program's window, as a window manager gives it to the
        // window clicked last (the bare display would send it where the parked pointer is).
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XFlush(display);
        sleepMs(100);
        std::vector<KeyCode> codes;
        for (KeySym s : syms) codes.push_back(XKeysymToKeycode(display, s));
        for (KeyCode c : codes) {
            XTestFakeKeyEvent(display, c, True, CurrentTime);
            XFlush(display);
            sleepMs(40);
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
            XFlush(display);
            sleepMs(40);
        }
        sleepMs(800);
    }

    // The CLIPBOARD selection as UTF-8 text, asked of its owner as any other program asks.
    std::string clipboardText() {
        const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom property = XInternAtom(display, "ZORNA_TEST_CLIPBOARD", False);
        std::string text;
        if (XGetSelectionOwner(display, clipboard) != None) {
            XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
            XFlush(display);
            for (int i = 0; i < 100; ++i) {
                XEvent ev;
                if (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &ev)) {
                    if (ev.xselection.property == None) break;
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(display, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type,
                                           &format, &count, &after, &data) == Success &&
                        data != nullptr) {
                        if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
                        XFree(data);
                    }
                    break;
                }
                sleepMs(50);
            }
        }
        XDestroyWindow(display, requestor);
        return text;
    }
};

TEST_F(StandaloneCommands, ShortcutsMenusAndTheClipboard) {
    start();
    const auto origin = editorOrigin(W, H);
    auto shot = [&](juce::String const& name) {
        const auto image = grab({origin.x, origin.y, W, H});
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(zorna_test::compareWithReference(image, name), "");
    };
    // The signal-flow view and the page, where a new patch shows (its modules and its colour).
    const juce::Rectangle<int> page{origin.x + 194, origin.y + 56, W - 194, H - 56 - 72};
    const juce::Image before = grab(page);
    ASSERT_TRUE(before.isValid());

    // The window gets the keyboard as a window manager gives it, and the editor takes the
    // focus with a click on a spot that does nothing else (the status bar's empty middle).
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
    sleepMs(300);
    click(origin + juce::Point<int>(500, H - 48 - 12));

    // Ctrl+Shift+N: a random patch on the page; Ctrl+Z: the first patch back, Redo enabled.
    keys({XK_Control_L, XK_Shift_L, XK_n});
    // A busy machine may take a while to draw: the picture is looked at until it shows the
    // change, for at most five seconds.
    auto within5s = [&](auto&& shows) {
        for (int i = 0; i < 25 && !shows(); ++i) sleepMs(200);
        return shows();
    };
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) > 1000; })) << "the page shows a new patch";
    keys({XK_Control_L, XK_z});
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) == 0; }))
        << "the page shows the first patch again";
    shot("standalone_randomized_undone");

    // The File menu, opened by a click on its name in the menu bar, inside the window.
    click(origin + juce::Point<int>(18, 12));
    shot("standalone_file_menu");
    keys({XK_Escape});
    // The Edit menu.
    click(origin + juce::Point<int>(60, 12));
    shot("standalone_edit_menu");
    keys({XK_Escape});

    // Copy Patch (Ctrl+Shift+C): the first factory patch as text on the display's clipboard,
    // read while the program runs.
    keys({XK_Control_L, XK_Shift_L, XK_c});
    std::vector<patch_t> bank(200);
    factory_bank_copy(bank.data());
    const std::string text = clipboardText();
    EXPECT_EQ(text, patch_clipboard_text(bank[0]));
    patch_t read{};
    EXPECT_TRUE(patch_clipboard_decode(text, read));

    EXPECT_TRUE(close());
}

}  // namespace
