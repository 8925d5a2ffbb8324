/*
 * Shows the bank as rows read from the delegate at paint time and sends selections, moves and
 * exports back to it. A drag starts in getDragSourceDescription, which packs the row number into a
 * var. The nested list then keeps the owner's insertionRow at the gap under the pointer, and
 * itemDropped turns that gap into a destination for bankMovePatch. The list writes insertionRow
 * while paintListBoxItem reads it, with -1 meaning no marker.
 */
#include "editor/components/kul_bank_component.h"

#include "editor/components/kul_look_and_feel.h"
#include "patch/patch.h"

namespace {

// Rows 0 to 199 go to the delegate as patch numbers, while the badge shows them as 1 to 200.
constexpr int kBankRows = 200;

// The name as stored: up to its NUL, never past the field.
juce::String nameOf(patch_metadata_t const& m) {
    // The bound is tested before the byte is read, so a name that fills the field without a NUL
    // ends at the field's size.
    size_t n = 0;
    while (n < sizeof m.name && m.name[n] != '\0') ++n;
    return juce::String::fromUTF8(m.name, int(n));
}

}  // namespace

KULBankComponent::BankListBox::BankListBox(KULBankComponent& owner)
    : juce::ListBox("KULBankComponent", &owner), owner_(owner) {}

// False leaves the key unconsumed, so the framework offers it to the parent components. The base
// class would take the arrow and move the selection.
bool KULBankComponent::BankListBox::keyPressed(const juce::KeyPress& key) {
    const bool arrow = key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::downKey);
    if (arrow && key.getModifiers().isCommandDown()) return false;
    return juce::ListBox::keyPressed(key);
}

void KULBankComponent::BankListBox::repaintMarkerRow(int row) {
    if (row >= 0) repaintRow(row);
}

// A list row's drag carries the list box as its source, so drags begun elsewhere are refused, as
// are those whose source no longer exists.
bool KULBankComponent::BankListBox::isInterestedInDragSource(const SourceDetails& details) {
    return details.sourceComponent.get() == this;
}

void KULBankComponent::BankListBox::hover(const SourceDetails& details) {
    if (!isEnabled()) return;
    const int index = getInsertionIndexForPosition(details.localPosition.x, details.localPosition.y);
    const int old = owner_.insertionRow;
    owner_.insertionRow = index;
    // Moves arrive with every pointer step, so the two affected rows are repainted only when the
    // gap changes.
    if (index != old) {
        repaintMarkerRow(old);
        repaintMarkerRow(index);
    }
}

void KULBankComponent::BankListBox::itemDragEnter(const SourceDetails& details) { hover(details); }
void KULBankComponent::BankListBox::itemDragMove(const SourceDetails& details) { hover(details); }

void KULBankComponent::BankListBox::itemDragExit(const SourceDetails&) {
    const int old = owner_.insertionRow;
    owner_.insertionRow = -1;
    repaintMarkerRow(old);
}

void KULBankComponent::BankListBox::itemDropped(const SourceDetails& details) {
    // The marker is cleared before any exit can be taken, and its old row is kept for the repaint
    // that removes it from the screen.
    const int old = owner_.insertionRow;
    owner_.insertionRow = -1;
    if (!isEnabled()) {
        repaintMarkerRow(old);
        return;
    }
    const int from = details.description.isInt() ? int(details.description) : -1;
    const int index = getInsertionIndexForPosition(details.localPosition.x, details.localPosition.y);
    if (from >= 0) {
        // The gap is counted with the dragged row still in place, and taking that row out shifts
        // later ones up. Row 2 dropped at gap 5 goes to 4, row 5 dropped at gap 2 goes to 2, and
        // row 2 dropped at gap 2 or 3 stays where it is.
        const int to = from < index ? index - 1 : index;
        if (to >= 0 && to != from) {
            repaintMarkerRow(old);
            owner_.delegate_.bankMovePatch(from, to);
            selectRow(to, false, true);
            return;
        }
    }
    repaintMarkerRow(old);
}

KULBankComponent::KULBankComponent(KULBankComponentDelegate& delegate) : delegate_(delegate), list_(*this) {
    setOpaque(true);
    addAndMakeVisible(list_);
    list_.setMultipleSelectionEnabled(false);
    list_.updateContent();
}

KULBankComponent::~KULBankComponent() = default;

// Call this after the bank or the current patch changes. selectRow does not go through
// listBoxItemClicked, so the delegate is not asked to select again. The repaint is needed because
// changed names or colours leave the row count the same.
void KULBankComponent::update() {
    list_.updateContent();
    list_.selectRow(delegate_.bankCurrentPatchNumber(), false, true);
    repaint();
}

void KULBankComponent::scrollToSelectionVisible() {
    const int row = list_.getSelectedRow(0);
    if (row >= 0) list_.scrollToEnsureRowIsOnscreen(row);
}

int KULBankComponent::getNumRows() { return kBankRows; }

void KULBankComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) {
    const patch_metadata_t meta = delegate_.bankMetadataForPatch(row);
    // A stored colour above 8 is shown as grey.
    const auto badge = KULColourSchemeColor(meta.color <= 8 ? meta.color : 0);
    const int w = width, h = height;

    if (rowIsSelected) {
        g.fillAll(findColour(accentLightColourId));
        g.setColour(findColour(accentLightTextColourId));
    } else {
        g.setColour(findColour(mainTextColourId));
    }
    g.drawFittedText(nameOf(meta), {h + 1, -1, w - h + 1, h}, juce::Justification::centredLeft, 1);

    const juce::Rectangle<float> square(3.0f, 3.0f, float(h - 6), float(h - 6));
    g.setColour(juce::Colour(KULLookAndFeelGetColorLight(badge)));
    g.fillRoundedRectangle(square, 2.0f);
    g.setColour(juce::Colour(KULLookAndFeelGetColorLightText(badge)));
    g.setFont(KULFont(11.0f, juce::Font::bold, -0.02f));
    g.drawText(juce::String(row + 1), square, juce::Justification::centred, false);
    g.setColour(juce::Colour(KULLookAndFeelGetColorDark(badge)));
    g.drawRoundedRectangle(square, 2.0f, 1.0f);

    if (row == delegate_.bankCurrentPatchNumber()) {
        // With a row 200 wide and 24 high the tag starts at 172 and ends at 196.
        const int x = w - h + (h - 24) / 2 - 4;
        const juce::Rectangle<float> edit(float(x), 3.0f, 24.0f, float(h - 6));
        g.setColour(findColour(accentLightColourId));
        g.fillRoundedRectangle(edit, 2.0f);
        g.setColour(findColour(accentLightTextColourId));
        g.setFont(KULFont(11.0f, juce::Font::plain, -0.04f));
        g.drawText("EDIT", edit, juce::Justification::centred, false);
        g.setColour(findColour(accentDarkColourId));
        g.drawRoundedRectangle(edit, 2.0f, 1.0f);
    }

    if (row == insertionRow) {
        g.setColour(findColour(lineColourId));
        g.drawRect(juce::Rectangle<int>(0, 1, w, h - 1), 2);
    }
}

void KULBankComponent::listBoxItemClicked(int row, const juce::MouseEvent& event) {
    if (!isEnabled()) return;
    const bool menu = event.mods.isPopupMenu();
    // The menu of the current patch opens over its edits: selecting it again would reload the
    // stored patch first, and the menu's Save would then store the reverted one.
    if (!(menu && row == delegate_.bankCurrentPatchNumber())) delegate_.bankSelectPatch(row);
    // The current number is read again after the selection, so no menu opens if the delegate did
    // not make this row current.
    if (menu && delegate_.bankCurrentPatchNumber() == row) delegate_.bankShowPopupMenuForPatch(row, event);
}

// An empty var starts no drag. The row must be the current patch because the export used outside
// the window writes the current patch.
juce::var KULBankComponent::getDragSourceDescription(const juce::SparseSet<int>& selectedRows) {
    if (selectedRows.size() > 1 || selectedRows.isEmpty() || !isEnabled()) return {};
    if (!juce::ModifierKeys::currentModifiers.isLeftButtonDown()) return {};
    if (selectedRows[0] != delegate_.bankCurrentPatchNumber()) return {};
    return juce::var(selectedRows[0]);
}

bool KULBankComponent::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                            juce::StringArray& files, bool& canMoveFiles) {
    if (!details.description.isInt() || int(details.description) != delegate_.bankCurrentPatchNumber()) return false;
    const juce::String path = delegate_.bankExportCurrentPatchToTemporaryFile();
    // An empty path means there is no file to offer. Otherwise the receiver may move the file
    // instead of copying it, since it is a temporary one.
    if (path.isEmpty()) return false;
    canMoveFiles = true;
    files.add(path);
    return true;
}

void KULBankComponent::resized() {
    const int w = getWidth();
    // The last column stays free for the line that paint draws.
    list_.setBounds(0, 0, w < 2 ? 0 : w - 1, getHeight());
}

void KULBankComponent::paint(juce::Graphics& g) {
    g.setColour(findColour(lineColourId));
    g.fillRect(getWidth() - 1, 0, 2, getHeight());
}

void KULBankComponent::paintOverChildren(juce::Graphics& g) {
    if (isEnabled()) return;
    g.fillAll(findColour(panelBackgroundColourId).withAlpha(0.5f));
}
