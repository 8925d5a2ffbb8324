// Dims an owner component behind a modal window or a file drag: a blurred half-scale snapshot
// of the owner painted over the owner's children, with an optional box of a title and a
// message. Not a component: the owner holds it and calls paintOverChildren from its own.
//
// Message thread only. The blur runs once per show, on the first paint; later paints only
// draw the stored picture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULOverlay {
public:
    explicit KULOverlay(juce::Component& owner);

    void show(juce::String const& title, juce::String const& message);
    void show() { show({}, {}); }
    void hide();

    void paintOverChildren(juce::Graphics& g);

    bool isShown() const { return snapshot_.isValid(); }
    juce::String const& title() const { return title_; }
    juce::String const& message() const { return message_; }
    // The stored picture (null while hidden) and whether it has been blurred yet.
    juce::Image const& snapshot() const { return snapshot_; }
    bool isBlurred() const { return blurred_; }
    // How many times a snapshot was blurred since construction.
    int blurCount() const { return blurCount_; }

    // The box of a title and a message on the owner's current size.
    struct Layout {
        int margin = 0, outline = 0;
        float titleHeight = 0, messageHeight = 0;
        juce::Rectangle<int> box;    // the text box
        juce::Rectangle<int> outer;  // the rounded rectangle around it
        juce::Rectangle<int> titleArea, messageArea;
    };
    Layout layout() const;

    static juce::Font titleFont(float height);
    static juce::Font messageFont(float height);

private:
    juce::Image snapshot_;
    juce::Component& owner_;
    juce::String title_, message_;
    bool blurred_ = false;
    int blurCount_ = 0;
};
