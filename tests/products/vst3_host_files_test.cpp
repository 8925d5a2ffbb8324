// The plug-in's files and manual from the outside, in the console host: File > Import Patch...
// clicked in the menu bar, the path typed into the chooser with the keyboard, changes the
// host's saved state to the file's patch, and Edit > Undo brings the old one back; the
// toolbar's Manual button opens the copy inside the plug-in's own bundle, as a stand-in
// `xdg-open` first on PATH records.
#include "products/vst3_host_support.h"

#include "patch/patch.h"
#include "patch/patch_operations.h"
#include "patch/patch_sysex.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace zorna_host;

// Editor coordinates (plug-in: the toolbar row at y 24; the menu bar above it).
const juce::Point<int> kFileMenu{20, 12};
const juce::Point<int> kEditMenu{80, 12};
const juce::Point<int> kManual{786 + 16, 24 + 16};
// Menu rows below the bar (top 24, border 2): items 22 high, separators 11.
// File: Rename, Save, -, Import Patch...; Edit: Undo first.
const juce::Point<int> kImportPatchItem{40, 24 + 2 + 22 + 22 + 11 + 11};
const juce::Point<int> kUndoItem{100, 24 + 2 + 11};

// A folder of the test's own on PATH's front, with an `xdg-open` that writes its arguments
// into a file instead of opening anything.
struct StandInOpener {
    juce::File folder = juce::File::createTempFile("xdg-stand-in");
    juce::File record;
    std::string oldPath;
    StandInOpener() {
        folder.createDirectory();
        record = folder.getChildFile("opened.txt");
        const juce::File script = folder.getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                               record.getFullPathName() + "'\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "/usr/bin:/bin";
        ::setenv("PATH", (folder.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    }
    ~StandInOpener() {
        ::setenv("PATH", oldPath.c_str(), 1);
        folder.deleteRecursively();
    }
    // What the opener was given, once it has run.
    juce::String waitForRecord() {
        for (int i = 0; i < 50 && !record.existsAsFile(); ++i) pump(100);
        pump(100);
        return record.loadFileAsString();
    }
};

// Types `text` on the display's keyboard into the window that has the focus.
void typeOnDisplay(juce::String const& text) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (auto ch : text) {
        const KeySym sym = ch == '/' ? XK_slash : ch == '.' ? XK_period : ch == '-' ? XK_minus : ch == '_' ? XK_underscore : KeySym(ch);
        const KeyCode code = XKeysymToKeycode(d, sym);
        ASSERT_NE(code, 0) << "no key for " << char(ch);
        const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XFlush(d);
        pump(20);
    }
    XCloseDisplay(d);
}

void pressReturn() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const KeyCode code = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    XCloseDisplay(d);
    pump(400);
}

// The framework's chooser dialog: a top-level window of 600 x 500 on the display. Its root
// position, or (-1, -1) when there is none; `id` takes its window.
juce::Point<int> findChooser(Window* id = nullptr) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return {-1, -1};
    juce::Point<int> at{-1, -1};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.width == 600 && a.height == 500) {
                at = {a.x, a.y};
                if (id != nullptr) *id = children[i];
            }
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return at;
}

struct OpenEditor {
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    OpenEditor() {
        writeSettings(true);
        plugin = load(48000.0, 512);
        if (plugin == nullptr) return;
        editor.reset(plugin->createEditorIfNeeded());
        if (editor == nullptr) return;
        editor->setTopLeftPosition(10, 10);
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        // The first layout, and the framework's badge gone (it shows for two seconds, then
        // fades out for two): a click on it would open the framework's web page.
        pump(5000);
    }
    ~OpenEditor() {
        editor.reset();
        pump(200);
    }
};

juce::String currentPatchName(juce::AudioPluginInstance& plugin) {
    const auto document = zorna_document(plugin);
    if (document == nullptr) return "(no document)";
    const auto* current = document->getChildByName("CurrentPatch");
    return current == nullptr ? "(no current patch)" : current->getStringAttribute("name");
}

TEST(Vst3Files, ImportPatchFromTheFileMenuByATypedPathAndUndo) {
    OpenEditor open;
    ASSERT_NE(open.editor, nullptr);
    auto& plugin = *open.plugin;
    const auto before = zorna_document(plugin);
    ASSERT_NE(before, nullptr);
    const juce::String oldName = currentPatchName(plugin);

    // The patch file: the default patch under a name of its own.
    patch_t imported = patch_default();
    std::memset(imported.name, 0, sizeof imported.name);
    std::memcpy(imported.name, "Host Import", 11);
    ASSERT_NE(oldName, "Host Import");
    const juce::File folder = juce::File::createTempFile("host-files");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile("host-import.syx");
    {
        const auto bytes = KULDataFromPatch(imported);
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    clickAt(*open.editor, kFileMenu);
    clickAt(*open.editor, kImportPatchItem);
    juce::Point<int> chooser{-1, -1};
    Window chooserWindow = 0;
    for (int i = 0; i < 30 && chooser.x < 0; ++i) {
        pump(100);
        chooser = findChooser(&chooserWindow);
    }
    ASSERT_GE(chooser.x, 0) << "the chooser opened";
    // The file name box, near the dialog's foot, then the path and Return: the first Return
    // moves to the file's folder, the second opens the file.
    clickOnDisplay(chooser + juce::Point<int>(300, 437));
    // The keyboard goes to the chooser, as a window manager gives it to the window clicked.
    if (Display* d = XOpenDisplay(nullptr)) {
        XSetInputFocus(d, chooserWindow, RevertToParent, CurrentTime);
        XFlush(d);
        XCloseDisplay(d);
    }
    pump(200);
    typeOnDisplay(file.getFullPathName());
    pressReturn();
    pressReturn();
    pump(600);
    EXPECT_LT(findChooser().x, 0) << "the chooser closed";
    EXPECT_EQ(currentPatchName(plugin), "Host Import");

    // Edit > Undo: the saved state is the old one again.
    clickAt(*open.editor, kEditMenu);
    clickAt(*open.editor, kUndoItem);
    const auto after = zorna_document(plugin);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(currentPatchName(plugin), oldName);
    EXPECT_EQ(without_clock(*after), without_clock(*before));
    folder.deleteRecursively();
}

TEST(Vst3Files, TheManualButtonOpensTheCopyInTheBundle) {
    StandInOpener opener;
    // A manual beside the host must not be taken: the plug-in looks in its own bundle only.
    const juce::File besideHost = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                      .getSiblingFile("zornaq-v1.3.1-manual.pdf");
    ASSERT_FALSE(besideHost.exists());
    ASSERT_TRUE(besideHost.replaceWithText("%PDF-1.4\n"));
    struct Remove {
        juce::File f;
        ~Remove() { f.deleteFile(); }
    } remove{besideHost};
    OpenEditor open;
    ASSERT_NE(open.editor, nullptr);
    clickAt(*open.editor, kManual);
    char bundle[PATH_MAX];
    ASSERT_NE(::realpath(ZORNA_VST3_BUNDLE, bundle), nullptr);
    const juce::String expected = juce::String(bundle) + "/Contents/Resources/zornaq-v1.3.1-manual.pdf";
    EXPECT_TRUE(juce::File(expected).existsAsFile()) << expected;
    EXPECT_EQ(opener.waitForRecord(), expected + "\n");
}

}  // namespace
