// What a module panel knows of the column that holds it. The column implements this; the
// panel keeps a non-owning pointer to it and hands it the presses, drags and releases in its
// body, so the column can scroll along its axis or pass the gesture on to the page.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULModuleComponentContainer {
public:
    // Whether the panels are laid out left to right.
    virtual bool isHorizontal() const = 0;
    // Scrolls the column when the event lies near its edge during a module drag; true when
    // it scrolled.
    virtual bool autoScrollFromModule(const juce::MouseEvent&) = 0;
    // The events are the panel's own; the column converts them to its coordinates.
    virtual void mouseDownFromModule(const juce::MouseEvent&) = 0;
    virtual void mouseDragFromModule(const juce::MouseEvent&) = 0;
    virtual void mouseUpFromModule(const juce::MouseEvent&) = 0;

protected:
    // Neither side deletes the other through this interface.
    ~KULModuleComponentContainer() = default;
};
