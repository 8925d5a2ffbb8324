// A small display of marked-up text: paragraphs, headings and bold words, drawn in the
// editor's fonts on a background colour of its own. It shows the About box's text.
//
// The markup is a few rules of plain-text writing: blocks are separated by empty lines;
// a block whose first line starts with "# " is a heading, with "## " a smaller heading;
// the lines of a block are joined into one line of text, which wraps to the width;
// "**" starts and ends bold text. A "**" without a partner, or a "#" not followed by a
// space, is shown as it stands. The parser does not look at the text otherwise, so any
// text can be shown safely.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <string_view>
#include <vector>

struct KULMarkupRun {
    std::string text;  // UTF-8
    bool bold = false;
    bool operator==(const KULMarkupRun&) const = default;
};

enum class KULMarkupBlockKind { paragraph, heading, subheading };

struct KULMarkupBlock {
    KULMarkupBlockKind kind = KULMarkupBlockKind::paragraph;
    std::vector<KULMarkupRun> runs;
    bool operator==(const KULMarkupBlock&) const = default;
};

// The blocks of `markup` (UTF-8; CRLF and CR line ends are accepted).
std::vector<KULMarkupBlock> kul_markup_parse(std::string_view markup);

// The text of the About box: the line "Version <version>", an empty line, then our own
// paragraphs.
juce::String kul_about_markup();

class KULMarkupDisplay : public juce::Component {
public:
    KULMarkupDisplay();

    void setMarkup(juce::String const& markup);
    void setBackgroundColour(juce::Colour colour);

    const std::vector<KULMarkupBlock>& blocks() const { return blocks_; }
    // Where each block is drawn at the current size, in local coordinates.
    std::vector<juce::Rectangle<float>> blockBounds() const;

    void paint(juce::Graphics& g) override;
    void resized() override { layOut(); }
    void lookAndFeelChanged() override;

    // The space around the text.
    static constexpr float kPadding = 12.0f;

private:
    void layOut();

    std::vector<KULMarkupBlock> blocks_;
    juce::Colour background_ = juce::Colours::transparentBlack;
    std::vector<juce::TextLayout> layouts_;
    std::vector<juce::Rectangle<float>> bounds_;
};
