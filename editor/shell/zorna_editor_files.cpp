// The editor window's patch and bank files: the choosers, the imports and exports, the drop
// onto the window, and the About box and manual.
//
// The choosers are the framework's own dialog, never a helper program (zenity, kdialog): it
// works on a bare display, never changes the host's working directory, takes any character a
// file name may hold (':' too) and matches the extensions in any case. It is a window of its
// own, not a child of the editor: the editor is disabled while a dialog is open, and a child
// of it would be disabled with it.
//
// Every file is read by the GUI-free readers of patch_files.h, which hand back a patch, a bank
// or the message the user is shown; only a success reaches the processor, with its one undo
// step, so a failure changes nothing.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_markup_display.h"
#include "editor/shell/patch_files.h"
#include "editor/shell/zorna_manual.h"
#include "patch/patch_bank.h"

#include <zorna_images.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kOpenFiles = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int kSaveFiles = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::warnAboutOverwriting;

std::unique_ptr<juce::FileChooser> makeChooser(juce::String const& title, juce::File const& start,
                                               juce::String const& filter) {
    return std::make_unique<juce::FileChooser>(title, start, filter, /*useOSNativeDialogBox*/ false,
                                               /*treatFilePackagesAsDirectories*/ false, /*parent*/ nullptr);
}

// The user's documents folder (XDG), else the home folder.
juce::File exportFolder() {
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    if (documents.isDirectory()) return documents;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

std::vector<std::string> toPaths(juce::StringArray const& files) {
    std::vector<std::string> paths;
    paths.reserve(size_t(files.size()));
    for (auto const& f : files) paths.push_back(f.toStdString());
    return paths;
}

}  // namespace

// --- Imports -----------------------------------------------------------------------------------------

bool ZornaProcessorEditor::importPatchFromFilename(juce::String const& path) {
    patch_t patch{};
    const patch_file_result_t r = patch_file_import(path.toStdString(), patch);
    if (!r.ok) {
        showModalAboveOverlay(juce::String(r.title), juce::String(r.message));
        return false;
    }
    processor->resetCurrentPatch(patch);
    historyRefresh();
    return true;
}

bool ZornaProcessorEditor::importBankFromFilename(juce::String const& path) {
    // 200 patches: too large for the stack of a host's thread.
    std::vector<patch_t> bank(ZORNA_BANK_SIZE);
    const patch_file_result_t r = bank_file_import(path.toStdString(), bank.data());
    if (!r.ok) {
        showModalAboveOverlay(juce::String(r.title), juce::String(r.message));
        return false;
    }
    processor->resetBank(bank.data());
    historyRefresh();
    return true;
}

void ZornaProcessorEditor::importToCurrentPatch() {
    auto chooser = makeChooser("Import patch", {}, "*.zornakez-patch;*.zornakez-patch.syx;*.syx");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(chooser.release(), kOpenFiles,
                          [self](juce::FileChooser const& fc) {
                              if (self == nullptr || fc.getResult() == juce::File()) return;
                              self->importPatchFromFilename(fc.getResult().getFullPathName());
                          },
                          nullptr);
}

void ZornaProcessorEditor::importBank() {
    auto chooser = makeChooser("Import bank", {}, "*.zornakez-bank");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(chooser.release(), kOpenFiles,
                          [self](juce::FileChooser const& fc) {
                              if (self == nullptr || fc.getResult() == juce::File()) return;
                              self->importBankFromFilename(fc.getResult().getFullPathName());
                          },
                          nullptr);
}

// --- Exports -----------------------------------------------------------------------------------------

namespace {

// The chosen file with the extension appended when its name lacks it (in any case).
juce::File withExtension(juce::File const& chosen, const char* extension, bool& appended) {
    const std::string path = chosen.getFullPathName().toStdString();
    appended = !patch_file_has_extension(path, extension);
    return appended ? juce::File(chosen.getFullPathName() + extension) : chosen;
}

}  // namespace

// Runs `write` for the chosen file. The chooser warned about overwriting the file it was
// given; when the extension had to be appended, the file of the new name may exist too, and
// is overwritten only after the same question.
void ZornaProcessorEditor::exportToChosenFile(juce::File const& chosen, const char* extension,
                                              std::function<void(juce::File const&)> write) {
    bool appended = false;
    const juce::File file = withExtension(chosen, extension, appended);
    if (!appended || !file.exists()) {
        write(file);
        return;
    }
    auto* window = new KULAlertWindow("File already exists",
                                      "There's already a file called: " + file.getFullPathName() +
                                          "\n\nAre you sure you want to overwrite it?",
                                      this);
    window->addButton("Overwrite", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showModalAboveOverlay(window, [file, write = std::move(write)](KULAlertWindow&, int result) {
        if (result == 1) write(file);
    });
}

juce::String ZornaProcessorEditor::defaultPatchExportName() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const patch_t& patch = processor->state.currentPatch;
    return juce::String::fromUTF8(
        patch_file_export_name(reinterpret_cast<const char*>(patch.name), sizeof patch.name,
                               int(processor->state.bankIndex), local)
            .c_str());
}

void ZornaProcessorEditor::exportCurrentPatch() {
    auto chooser = makeChooser("Export patch", exportFolder().getChildFile(defaultPatchExportName()), "*.zornakez-patch");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(chooser.release(), kSaveFiles,
                          [self](juce::FileChooser const& fc) {
                              if (self == nullptr || fc.getResult() == juce::File()) return;
                              self->exportToChosenFile(fc.getResult(), PATCH_FILE_EXTENSION, [self](juce::File const& f) {
                                  if (self != nullptr) self->exportCurrentPatchToFile(f.getFullPathName());
                              });
                          },
                          nullptr);
}

void ZornaProcessorEditor::exportBank() {
    auto chooser = makeChooser("Export bank", {}, "*.zornakez-bank");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(chooser.release(), kSaveFiles,
                          [self](juce::FileChooser const& fc) {
                              if (self == nullptr || fc.getResult() == juce::File()) return;
                              self->exportToChosenFile(fc.getResult(), BANK_FILE_EXTENSION, [self](juce::File const& f) {
                                  if (self != nullptr) self->exportBankToFile(f.getFullPathName());
                              });
                          },
                          nullptr);
}

bool ZornaProcessorEditor::exportCurrentPatchToFile(juce::String const& path) {
    const patch_file_result_t r = patch_file_export(path.toStdString(), processor->state.currentPatch);
    if (!r.ok) showModalAboveOverlay(juce::String(r.title), juce::String(r.message));
    return r.ok;
}

bool ZornaProcessorEditor::exportBankToFile(juce::String const& path) {
    const patch_file_result_t r = bank_file_export(path.toStdString(), processor->state.bank);
    if (!r.ok) showModalAboveOverlay(juce::String(r.title), juce::String(r.message));
    return r.ok;
}

// --- Drops onto the window ---------------------------------------------------------------------------

// A bank file dragged over the page area reaches the window too: the pages take patch files
// only.
bool ZornaProcessorEditor::isInterestedInFileDrag(juce::StringArray const& files) {
    return isEnabled() && bank_file_drop_accepted(toPaths(files));
}

void ZornaProcessorEditor::fileDragEnter(juce::StringArray const& files, int, int) {
    if (isInterestedInFileDrag(files))
        overlay.show("Import bank", "Release the mouse button to replace the current bank");
}

void ZornaProcessorEditor::fileDragMove(juce::StringArray const&, int, int) {}

void ZornaProcessorEditor::fileDragExit(juce::StringArray const&) {
    // A dialog opened meanwhile keeps the overlay for itself.
    if (openDialogCount() == 0) overlay.hide();
}

void ZornaProcessorEditor::filesDropped(juce::StringArray const& files, int, int) {
    fileDragExit(files);
    if (isInterestedInFileDrag(files)) importBankFromFilename(juce::File(files[0]).getFullPathName());
}

// --- Manual ------------------------------------------------------------------------------------------

bool ZornaProcessorEditor::showManual() {
    const zorna_product product = standalone_ ? zorna_product::standalone : zorna_product::plugin;
    const std::string file = manualLocator ? manualLocator(standalone_) : zorna_manual_locate(product);
    if (manualLauncher) return zorna_manual_open(file, manualLauncher);
    return zorna_manual_open(file);
}

// --- About box ---------------------------------------------------------------------------------------

void ZornaProcessorEditor::showAboutDialog() {
    auto* window = new KULAlertWindow(this);
    const juce::Colour text = findColour(mainTextColourId);

    std::unique_ptr<juce::Drawable> aboutLogo =
        juce::Drawable::createFromImageData(zorna_images::logo_svg, size_t(zorna_images::logo_svgSize));
    std::unique_ptr<juce::Drawable> aboutWordmark =
        juce::Drawable::createFromImageData(zorna_images::wordmark_svg, size_t(zorna_images::wordmark_svgSize));
    auto* display = new KULMarkupDisplay();
    display->setBackgroundColour(findColour(panelBackgroundColourId));
    display->setSize(400, 220);
    display->setMarkup(kul_about_markup());

    juce::Drawable* logoPtr = nullptr;
    juce::Drawable* wordmarkPtr = nullptr;
    if (aboutLogo != nullptr) {
        aboutLogo->setSize(71, 24);
        aboutLogo->replaceColour(juce::Colours::black, text);
        logoPtr = aboutLogo.get();
        window->addOwnedCustomComponent(aboutLogo.release());
    }
    if (aboutWordmark != nullptr) {
        aboutWordmark->setSize(306, 24);
        aboutWordmark->replaceColour(juce::Colours::black, text.withMultipliedAlpha(0.75f));
        wordmarkPtr = aboutWordmark.get();
        window->addOwnedAndMakeVisible(aboutWordmark.release());
    }
    window->addOwnedCustomComponent(display);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));

    // The window has laid out its custom components: the images go where the logo's place is.
    if (logoPtr != nullptr) {
        const auto at = logoPtr->getBounds().toFloat();
        logoPtr->setTransformToFit({at.getX(), at.getY(), 71.0f, 24.0f}, juce::RectanglePlacement::stretchToFit);
        if (wordmarkPtr != nullptr) {
            wordmarkPtr->setTransformToFit({at.getX(), at.getY(), 200.0f, 24.0f}, juce::RectanglePlacement::centred);
            wordmarkPtr->setTopLeftPosition(int(at.getX()) + 370, int(at.getY()) - 30);
        }
    }
    showModalAboveOverlay(window, [](KULAlertWindow&, int) {});
}
