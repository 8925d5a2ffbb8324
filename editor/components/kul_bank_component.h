// The list of the bank's 200 patches beside the editor: each row shows the patch's name, its
// 1-based number on a badge in the patch's colour, and "EDIT" on the row of the patch being
// edited. A click selects a patch, the popup-menu click opens the patch's menu, the current
// patch can be dragged to another place in the bank, and the same drag carried out of the
// window drops the current patch as a patch file.
//
// Everything shown or changed goes through the delegate; the list keeps no bank data between
// paints. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"

class KULBankComponent : public juce::Component, public juce::ListBoxModel, public juce::DragAndDropContainer {
public:
    class BankListBox : public juce::ListBox, public juce::DragAndDropTarget {
    public:
        explicit BankListBox(KULBankComponent& owner);

        bool isInterestedInDragSource(const SourceDetails& details) override;
        void itemDragEnter(const SourceDetails& details) override;
        void itemDragMove(const SourceDetails& details) override;
        void itemDragExit(const SourceDetails& details) override;
        void itemDropped(const SourceDetails& details) override;
        // Arrow keys with Ctrl are the editor's patch shortcuts, not a move within the list.
        bool keyPressed(const juce::KeyPress& key) override;

    private:
        void hover(const SourceDetails& details);
        void repaintMarkerRow(int row);

        KULBankComponent& owner_;
    };

    explicit KULBankComponent(KULBankComponentDelegate& delegate);
    ~KULBankComponent() override;

    void update();
    void scrollToSelectionVisible();

    int getInsertionRow() const { return insertionRow; }
    BankListBox& getList() { return list_; }

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& selectedRows) override;
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void lookAndFeelChanged() override { repaint(); }

private:
    KULBankComponentDelegate& delegate_;
    BankListBox list_;
    int32_t insertionRow = -1;
};
