/*
 * Turns lightly marked-up text into blocks of plain and bold runs and draws them as a stack of
 * word-wrapped layouts. Parsing works on views into the caller's text; the text is copied only
 * when a block is finished. The display then keeps two stages: the parsed blocks, and the layouts
 * with their bounds, which depend on the blocks, the width, the fonts and the text colour.
 * Painting only draws the second stage, so a change to any of those needs a new layout before the
 * repaint.
 */
#include "editor/components/kul_markup_display.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"

#ifndef ZORNA_VERSION_STRING
#error "ZORNA_VERSION_STRING is set by the build"
#endif

namespace {

// The views point into `text`, which must outlive them. The loop runs one step past the end so
// that the last line is pushed too; empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the second half of a CRLF. Otherwise "a\r\nb" would yield an empty line
        // between "a" and "b" and split one paragraph in two.
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Drops empty text and merges neighbours of equal weight, so "a****b" ends up as the single plain
// run "ab".
void add_run(std::vector<KULMarkupRun>& runs, std::string text, bool bold) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().bold == bold) runs.back().text += text;
    else runs.push_back({std::move(text), bold});
}

// Splits a block's text at its "**" pairs; a last "**" without a partner stays text.
std::vector<KULMarkupRun> runs_of(const std::string& text) {
    std::vector<size_t> marks;
    for (size_t i = text.find("**"); i != std::string::npos; i = text.find("**", i + 2)) marks.push_back(i);
    // With the odd mark gone, bold is off again after the loop, so the tail is plain: "a **b** c
    // **d" keeps the marks at 2 and 5 and ends in the plain run " c **d".
    if (marks.size() % 2 == 1) marks.pop_back();
    std::vector<KULMarkupRun> runs;
    size_t at = 0;
    bool bold = false;
    for (const size_t m : marks) {
        add_run(runs, text.substr(at, m - at), bold);
        at = m + 2;
        bold = !bold;
    }
    add_run(runs, text.substr(at), false);
    return runs;
}

// Turns the collected lines into one block and empties `lines` for the next. With no lines it does
// nothing, so repeated empty lines add no blocks.
void finish_block(std::vector<KULMarkupBlock>& blocks, std::vector<std::string_view>& lines) {
    if (lines.empty()) return;
    KULMarkupBlock block;
    std::string_view first = trimmed(lines.front());
    // The line is already trimmed, so an indented heading counts, while a lone "# " has become "#"
    // and stays a paragraph.
    if (first.substr(0, 3) == "## ") {
        block.kind = KULMarkupBlockKind::subheading;
        first.remove_prefix(3);
    } else if (first.substr(0, 2) == "# ") {
        block.kind = KULMarkupBlockKind::heading;
        first.remove_prefix(2);
    }
    std::string text(trimmed(first));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (!text.empty()) text += ' ';
        text += line;
    }
    block.runs = runs_of(text);
    lines.clear();
    // Text such as "****" leaves no runs, and such a block is dropped.
    if (!block.runs.empty()) blocks.push_back(std::move(block));
}

float font_height(KULMarkupBlockKind kind) {
    switch (kind) {
        case KULMarkupBlockKind::heading: return 19.0f;
        case KULMarkupBlockKind::subheading: return 16.0f;
        case KULMarkupBlockKind::paragraph: break;
    }
    return 14.0f;
}

}  // namespace

std::vector<KULMarkupBlock> kul_markup_parse(std::string_view markup) {
    std::vector<KULMarkupBlock> blocks;
    std::vector<std::string_view> lines;
    for (const std::string_view line : lines_of(markup)) {
        if (blank(line)) {
            finish_block(blocks, lines);
            continue;
        }
        // A heading is a block of its own, even without an empty line around it.
        const std::string_view t = trimmed(line);
        if (t.substr(0, 2) == "# " || t.substr(0, 3) == "## ") finish_block(blocks, lines);
        lines.push_back(line);
        // Closes the heading itself, so "a\n# b\nc" gives three blocks.
        if (t.substr(0, 2) == "# " || t.substr(0, 3) == "## ") finish_block(blocks, lines);
    }
    // The last block has no empty line after it to close it.
    finish_block(blocks, lines);
    return blocks;
}

juce::String kul_about_markup() {
    return juce::String("Version ") + ZORNA_VERSION_STRING + "\n\n"
           "Zorna Q plays and edits the patches of the Zorna Kez synthesizer, byte for byte, as a "
           "VST3 instrument and as a standalone program.\n\n"
           "The **user manual** opens from the Help menu and from the toolbar's Manual button.\n\n"
           "## Thanks\n\n"
           "Built with the **JUCE** framework and **libsamplerate**. Text is set in the **Lato** "
           "typeface, and the icons come from **Font Awesome**.";
}

KULMarkupDisplay::KULMarkupDisplay() { setOpaque(false); }

void KULMarkupDisplay::setMarkup(juce::String const& markup) {
    blocks_ = kul_markup_parse(markup.toStdString());
    layOut();
    repaint();
}

void KULMarkupDisplay::setBackgroundColour(juce::Colour colour) {
    background_ = colour;
    // An opaque component must cover all its pixels, which the fill in paint does only with an
    // opaque colour.
    setOpaque(colour.isOpaque());
    repaint();
}

// The layouts hold the fonts and text colour they were made with, so repainting alone would show
// the old ones.
void KULMarkupDisplay::lookAndFeelChanged() {
    layOut();
    repaint();
}

std::vector<juce::Rectangle<float>> KULMarkupDisplay::blockBounds() const { return bounds_; }

void KULMarkupDisplay::layOut() {
    layouts_.clear();
    bounds_.clear();
    const float width = float(getWidth()) - 2.0f * kPadding;
    // Without room between the paddings there are no layouts or bounds; resized() tries again.
    if (width <= 0.0f) return;
    const juce::Colour text = findColour(mainTextColourId);
    float y = kPadding;
    for (const KULMarkupBlock& block : blocks_) {
        const bool heading = block.kind != KULMarkupBlockKind::paragraph;
        juce::AttributedString s;
        s.setWordWrap(juce::AttributedString::byWord);
        s.setLineSpacing(2.0f);
        for (const KULMarkupRun& run : block.runs)
            s.append(juce::String::fromUTF8(run.text.data(), int(run.text.size())),
                     KULFont(font_height(block.kind), heading || run.bold ? juce::Font::bold : juce::Font::plain, 0.0f),
                     text);
        juce::TextLayout layout;
        layout.createLayout(s, width);
        // A heading sits closer to the paragraph it heads than to the one before it.
        if (heading && !bounds_.empty()) y += 4.0f;
        bounds_.emplace_back(kPadding, y, width, layout.getHeight());
        // A paragraph 20 high at y = 12 moves y to 40, and a heading after it starts at 44.
        y += layout.getHeight() + (heading ? 4.0f : 8.0f);
        layouts_.push_back(std::move(layout));
    }
}

void KULMarkupDisplay::paint(juce::Graphics& g) {
    g.fillAll(background_);
    for (size_t i = 0; i < layouts_.size(); ++i) layouts_[i].draw(g, bounds_[i]);
}
