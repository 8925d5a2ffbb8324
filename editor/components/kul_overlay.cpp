/*
 * Paints a blurred picture of the owner over its children, with a message box on top if there is
 * text. Showing stores a half-scale snapshot and requests a repaint; the next paint blurs that
 * picture in place, and later paints reuse it. A valid snapshot is what marks the overlay as
 * shown, so hiding just drops the image. The box is measured again on each paint and follows the
 * owner's size.
 */
#include "editor/components/kul_overlay.h"

#include "editor/components/gin_stack_blur.h"
#include "editor/components/kul_look_and_feel.h"

#include <algorithm>

KULOverlay::KULOverlay(juce::Component& owner) : owner_(owner) {}

void KULOverlay::show(juce::String const& title, juce::String const& message) {
    // A show while shown takes a fresh picture of the owner itself, not of the old overlay.
    snapshot_ = {};
    // Taking the snapshot paints the owner, which calls back into paintOverChildren; the null
    // image makes that call return at once.
    snapshot_ = owner_.createComponentSnapshot(owner_.getLocalBounds(), true, 0.5f);
    title_ = title;
    message_ = message;
    blurred_ = false;
    owner_.repaint();
}

void KULOverlay::hide() {
    snapshot_ = {};
    owner_.repaint();
}

juce::Font KULOverlay::titleFont(float height) { return KULFont(height, juce::Font::bold, -0.03f); }
juce::Font KULOverlay::messageFont(float height) { return KULFont(height, juce::Font::bold, -0.02f); }

KULOverlay::Layout KULOverlay::layout() const {
    Layout l;
    const int W = owner_.getWidth(), H = owner_.getHeight();
    const int w = std::max(W - 20, 0), h = std::max(H - 20, 0), m = std::min(w, h);
    const int p = std::max(10, int(0.025 * m));
    l.margin = p;
    l.outline = std::max(2, int(0.25 * p));
    l.titleHeight = float(std::max(22, int(0.04 * m)));
    l.messageHeight = float(std::max(14, int(0.022 * m)));
    const auto tf = titleFont(l.titleHeight);
    const int tw = tf.getStringWidth(title_.toUpperCase()), mw = tf.getStringWidth(message_);
    // The message may widen the box to 60% of w, while the title is held only by w itself. With w
    // = 1000, p = 15, tw = 100 and mw = 700, the text gets 600 and the box is 630 wide.
    const int bw = std::min(w, std::max(400, std::max(tw, std::min(int(0.6 * w), std::max(mw, int(2.5 * tw)))) + 2 * p));
    const int bh = std::min(h, std::max(100, int(l.titleHeight + l.messageHeight + 3.0f * float(p))));
    // Local coordinates: the box is painted into the owner's own graphics context.
    const int x = 10 + (w - bw) / 2;
    const int y = 10 + (h - bh) / 2;
    l.box = {x, y, bw, bh};
    l.outer = {x - p, y - p, bw + 2 * p, bh + 2 * p};
    // With bh = 100, titleHeight = 24 and p = 15, th is 48: the title area is 41 high and the
    // message area starts at y + 55 with height 45.
    const int th = std::min(bh, int(2.0f * l.titleHeight));
    l.titleArea = {x, y, bw, std::max(th - p / 2, 0)};
    l.messageArea = {x, y + th + p / 2, bw, std::max(bh - th - p / 2, 0)};
    return l;
}

void KULOverlay::paintOverChildren(juce::Graphics& g) {
    if (!snapshot_.isValid()) return;
    if (!blurred_) {
        GinApplyStackBlur(snapshot_, 16);
        blurred_ = true;
        ++blurCount_;
    }
    {
        juce::Graphics::ScopedSaveState save(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageWithin(snapshot_, 0, 0, owner_.getWidth(), owner_.getHeight(), juce::RectanglePlacement::stretchToFit);
    }
    // A show without text ends here, leaving only the blurred picture.
    if (title_.isEmpty() && message_.isEmpty()) return;
    const auto l = layout();
    const auto background = owner_.findColour(panelBackgroundColourId);
    g.setColour(background.withMultipliedAlpha(0.7f));
    g.fillRoundedRectangle(l.outer.toFloat(), float(l.margin));
    g.setColour(background);
    g.drawRoundedRectangle(l.outer.toFloat(), float(l.margin), float(l.outline));
    g.setColour(owner_.findColour(mainTextColourId));
    g.setFont(titleFont(l.titleHeight));
    g.drawFittedText(title_.toUpperCase(), l.titleArea, juce::Justification::centredBottom, 1);
    g.setFont(messageFont(l.messageHeight));
    g.drawFittedText(message_, l.messageArea, juce::Justification::centredTop, 3);
}
