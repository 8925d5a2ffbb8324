// The standalone program's manual from the outside: the toolbar's Manual button hands the
// copy shipped beside the program to the desktop's opener, as a stand-in `xdg-open` first on
// PATH records; File > Import Patch... and Import Bank... with the path typed into the
// chooser, each undone with Ctrl+Z; and the About box from the Help menu, closed by Return and by a click outside.
#include "products/standalone_x11_fixture.h"

#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "patch/patch_sysex.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

using namespace zorna_x11;

// Editor coordinates: the standalone toolbar ends with Audio/MIDI Settings and Manual.
const juce::Point<int> kManual{818 + 16, 24 + 16};

class StandaloneFiles : public Standalone {
protected:
    void SetUp() override {
        Standalone::SetUp();
        // The stand-in opener: writes its arguments into a file and opens nothing.
        bin = home.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
        record = home.getChildFile("opened.txt");
        const juce::File script = bin.getChildFile("xdg-open");
        ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                           record.getFullPathName() + "'\n",
                                           false, false, "\n"));
        ASSERT_TRUE(script.setExecutePermission(true));
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "/usr/bin:/bin";
        // The program started by start() inherits it.
        ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        Standalone::TearDown();
    }

    juce::String waitForRecord() {
        for (int i = 0; i < 50 && !record.existsAsFile(); ++i) sleepMs(100);
        sleepMs(200);
        return record.loadFileAsString();
    }

    // The viewable top-level windows of the program other than its main window.
    std::vector<std::pair<Window, XWindowAttributes>> otherWindows() {
        auto found = processWindows(display, pidAtom, pid);
        found.erase(std::remove_if(found.begin(), found.end(), [this](auto const& f) { return f.first == window; }),
                    found.end());
        return found;
    }
    // The window of `width` x `height` among them, waited for up to three seconds.
    Window waitForWindow(int width, int height) {
        for (int i = 0; i < 30; ++i) {
            for (auto const& [w, a] : otherWindows())
                if (a.width == width && a.height == height) return w;
            sleepMs(100);
        }
        return 0;
    }

    void key(KeySym sym, bool shifted = false) { pressKey(sym, shifted ? XK_Shift_L : 0, 30); }
    void type(juce::String const& text) {
        for (auto ch : text) {
            const KeySym sym = ch == '/' ? XK_slash : ch == '.' ? XK_period : ch == '-' ? XK_minus : ch == '_' ? XK_underscore : KeySym(ch);
            const KeyCode code = XKeysymToKeycode(display, sym);
            ASSERT_NE(code, 0) << "no key for " << char(ch);
            key(sym, XkbKeycodeToKeysym(display, code, 0, 0) != sym);
        }
    }

    // The framework's chooser: its name box clicked, `path` typed, Return to the folder and
    // Return to open.
    void openInChooser(Window chooser, juce::String const& path) {
        XWindowAttributes a;
        XGetWindowAttributes(display, chooser, &a);
        click({a.x + 300, a.y + 437});
        XSetInputFocus(display, chooser, RevertToParent, CurrentTime);
        XFlush(display);
        sleepMs(200);
        type(path);
        key(XK_Return);
        sleepMs(400);
        key(XK_Return);
        sleepMs(1000);
    }

    // Ctrl+Z to the program's window, with the pauses of a person's fingers.
    void undoByKeys() {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XFlush(display);
        sleepMs(200);
        const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), z = XKeysymToKeycode(display, XK_z);
        for (auto [code, down] : {std::pair{ctrl, True}, {z, True}, {z, False}, {ctrl, False}}) {
            XTestFakeKeyEvent(display, code, down, CurrentTime);
            XFlush(display);
            sleepMs(40);
        }
        sleepMs(800);
    }

    juce::File bin, record;
    std::string oldPath;
};

constexpr int W = 1250, H = 768;

// Pixels that differ by more than a rounding step of the drawing.
int differingPixels(juce::Image const& a, juce::Image const& b) {
    if (a.getBounds() != b.getBounds()) return a.getWidth() * a.getHeight();
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            n += std::abs(int(p.getRed()) - int(q.getRed())) > 4 || std::abs(int(p.getGreen()) - int(q.getGreen())) > 4 ||
                 std::abs(int(p.getBlue()) - int(q.getBlue())) > 4;
        }
    return n;
}

TEST_F(StandaloneFiles, ImportPatchAndBankByATypedPathThenUndo) {
    // A patch file of the default patch under a name of its own, in the program's home.
    patch_t imported = patch_default();
    std::memset(imported.name, 0, sizeof imported.name);
    std::memcpy(imported.name, "Typed Import", 12);
    const juce::File file = home.getChildFile("typed.syx");
    {
        const auto bytes = KULDataFromPatch(imported);
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    start();
    const auto origin = editorOrigin(W, H);
    // The signal-flow view and the page, where the imported patch shows (the bank list beside
    // them repaints its badges a unit apart now and then).
    const juce::Rectangle<int> page{origin.x + 194, origin.y + 56, W - 194, H - 56 - 72};
    const juce::Image before = grab(page);

    // File > Import Patch... (the third row, after a separator).
    click(origin + juce::Point<int>(18, 12));
    click(origin + juce::Point<int>(40, 24 + 2 + 22 + 22 + 11 + 11));
    const Window chooser = waitForWindow(600, 500);
    ASSERT_NE(chooser, 0u) << "the chooser opened";
    openInChooser(chooser, file.getFullPathName());
    EXPECT_EQ(waitForWindow(600, 500), 0u) << "the chooser closed";
    auto within5s = [&](auto&& shows) {
        for (int i = 0; i < 25 && !shows(); ++i) sleepMs(200);
        return shows();
    };
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) > 1000; })) << "the imported patch shows";

    // Ctrl+Z in the editor: the first patch back.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
    sleepMs(200);
    click(origin + juce::Point<int>(500, H - 48 - 12));
    undoByKeys();
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) == 0; })) << "the old patch shows again";

    // File > Import Bank... (after the second separator): a bank of default patches but for
    // its first, then Ctrl+Z.
    std::vector<patch_t> bank(PATCH_BANK_SIZE, patch_default());
    bank[0] = imported;
    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    image.resize(patch_bank_write(bank.data(), PATCH_BANK_SIZE, image.data()));
    const juce::File bankFile = home.getChildFile("typed.zornakez-bank");
    std::ofstream(bankFile.getFullPathName().toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    click(origin + juce::Point<int>(18, 12));
    click(origin + juce::Point<int>(40, 24 + 2 + 22 + 22 + 11 + 22 + 22 + 11 + 11));
    const Window bankChooser = waitForWindow(600, 500);
    ASSERT_NE(bankChooser, 0u) << "the bank chooser opened";
    openInChooser(bankChooser, bankFile.getFullPathName());
    EXPECT_EQ(waitForWindow(600, 500), 0u) << "the bank chooser closed";
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) > 1000; })) << "the imported bank shows";
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
    sleepMs(200);
    click(origin + juce::Point<int>(500, H - 48 - 12));
    undoByKeys();
    EXPECT_TRUE(within5s([&] { return differingPixels(before, grab(page)) == 0; })) << "the old bank shows again";
    EXPECT_TRUE(close());
}

TEST_F(StandaloneFiles, TheAboutBoxClosesByReturnAndByAClickOutside) {
    start();
    const auto origin = editorOrigin(W, H);
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "Return" : "click outside");
        const auto windowsBefore = otherWindows().size();
        // Help > About Zorna Q.
        click(origin + juce::Point<int>(195, 12));
        click(origin + juce::Point<int>(230, 24 + 2 + 11));
        Window about = 0;
        for (int i = 0; i < 30 && about == 0; ++i) {
            for (auto const& [w, attributes] : otherWindows())
                if (attributes.width > 400 && attributes.height > 250 && attributes.width < 700) about = w;
            sleepMs(100);
        }
        ASSERT_NE(about, 0u) << "the About box opened";
        if (how == 0) {
            XWindowAttributes a;
            XGetWindowAttributes(display, about, &a);
            const auto image = grab({a.x, a.y, a.width, a.height});
            EXPECT_EQ(zorna_test::compareWithReference(image, "standalone_about_box"), "");
            XSetInputFocus(display, about, RevertToParent, CurrentTime);
            XFlush(display);
            sleepMs(200);
            key(XK_Return);
        } else {
            click(origin + juce::Point<int>(500, H - 48 - 12));
        }
        sleepMs(800);
        EXPECT_EQ(otherWindows().size(), windowsBefore) << "the About box closed";
    }
    // The editor takes clicks again: Next Patch changes the page.
    const juce::Rectangle<int> page{origin.x + 194, origin.y + 56, W - 194, H - 56 - 72};
    const juce::Image before = grab(page);
    click(origin + juce::Point<int>(2 + 64 + 16, 24 + 16));
    sleepMs(500);
    EXPECT_GT(differingPixels(before, grab(page)), 1000);
    EXPECT_TRUE(close());
}

TEST_F(StandaloneFiles, TheManualButtonOpensTheShippedFile) {
    start();
    const auto origin = editorOrigin(W, H);
    click(origin + kManual);
    char program[PATH_MAX];
    ASSERT_NE(::realpath(ZORNA_STANDALONE_PROGRAM, program), nullptr);
    const juce::File shipped = juce::File(program).getSiblingFile("zornaq-v1.3.1-manual.pdf");
    EXPECT_TRUE(shipped.existsAsFile()) << shipped.getFullPathName();
    EXPECT_EQ(waitForRecord(), shipped.getFullPathName() + "\n");
    EXPECT_TRUE(close());
}

}  // namespace
