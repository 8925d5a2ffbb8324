/*
 * Draws a button whose content is an icon, a named glyph or text, and reports clicks on press or
 * on release. The content setters choose the kind that paint switches on, while hover, press,
 * active and unlit flags select the colours. The mouse handlers keep hover and press apart, so a
 * press dragged off the button loses its pressed look and regains it when dragged back.
 */
#include "editor/components/kul_toolbar_button.h"

#include "editor/components/kul_look_and_feel.h"

KULToolbarButton::KULToolbarButton(KULEditor& editor) : editor_(editor) { setOpaque(true); }

void KULToolbarButton::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle_ = title;
    helpText_ = text;
    repaint();
}

void KULToolbarButton::setIcon(FontAwesomeIcon const& icon) {
    kind_ = fontAwesomeContent;
    icon_ = icon;
    repaint();
}

void KULToolbarButton::setIcon(juce::String const& glyphName) {
    kind_ = glyphContent;
    glyphName_ = glyphName;
    repaint();
}

void KULToolbarButton::setText(juce::String const& text) {
    kind_ = textContent;
    text_ = text;
    repaint();
}

// The caption is drawn only with text content, hence the switch of kind; a later setIcon hides it
// but leaves it stored.
void KULToolbarButton::setAboveText(juce::String const& caption) {
    kind_ = textContent;
    caption_ = caption;
    repaint();
}

void KULToolbarButton::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    repaint();
}

void KULToolbarButton::setUnlit(bool unlit) {
    if (unlit == unlit_) return;
    unlit_ = unlit;
    repaint();
}

void KULToolbarButton::setFontSize(float size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    repaint();
}

void KULToolbarButton::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    juce::Component::setEnabled(enabled);
    // Once disabled, the button ignores mouseExit, so the hover and the help line must be cleared
    // at this point.
    if (!enabled) {
        hovered_ = false;
        editor_.hideHelp();
    }
    repaint();
}

// Does what mouseExit does but without its enabled test, so the hover can be dropped without a
// mouse event and in any state.
void KULToolbarButton::unhover() {
    hovered_ = false;
    editor_.hideHelp();
    repaint();
}

void KULToolbarButton::paint(juce::Graphics& g) {
    const auto bounds = getLocalBounds();
    const int w = bounds.getWidth(), h = bounds.getHeight();
    const auto background = findColour(outlinedStyle ? panelBackgroundColourId : accentDeepColourId);
    juce::Colour fill = background;
    juce::Colour content = findColour(outlinedStyle ? mainTextColourId : accentDeepTextColourId);
    // Order matters: hover outranks active, and a press shows only while the pointer is over the
    // button.
    if (hovered_ && pressed_) {
        fill = findColour(accentDarkColourId);
        content = findColour(accentDarkTextColourId);
    } else if (hovered_) {
        fill = findColour(accentLightColourId);
        content = findColour(accentLightTextColourId);
    } else if (active_) {
        fill = findColour(outlinedStyle ? accentDarkColourId : accentDeepTextColourId);
        content = findColour(outlinedStyle ? accentDarkTextColourId : accentDeepColourId);
    }
    // The rounded fill leaves the corners and a one-pixel rim uncovered, and an opaque component
    // has to paint those too.
    g.fillAll(background);
    // Integer division: a height of 24 gives a radius of 3, heights from 32 up give 4, and below 8
    // the corners are square.
    const float corner = float(std::min(h / 8, 4));
    g.setColour(fill);
    g.fillRoundedRectangle(juce::Rectangle<float>(1.0f, 1.0f, float(std::max(w - 2, 0)), float(std::max(h - 2, 0))),
                           corner);
    if (outlinedStyle && !pressed_ && !hovered_ && !active_) {
        const auto outline = findColour(accentLightColourId);
        g.setColour(outline.withMultipliedAlpha(0.5f));
        // The stroke is as thick as the radius and centred on its path, so an inset of half that
        // keeps it inside: at radius 4 the path lies at 2 and the stroke covers 0 to 4.
        g.drawRoundedRectangle(juce::Rectangle<float>(corner / 2, corner / 2, std::max(float(w) - corner, 0.0f),
                                                      std::max(float(h) - corner, 0.0f)),
                               corner, corner);
    }
    // Has to follow the state choice above, since it mixes the final content colour with the final
    // fill.
    if (unlit_ || !isEnabled()) content = content.interpolatedWith(fill, 0.5f);

    const float scale = 2.0f * float(juce::Component::getApproximateScaleFactorForComponent(this));
    switch (kind_) {
        case fontAwesomeContent:
            if (icon_ != 0)
                FontAwesome::getInstance().drawCenterd(g, icon_, float(h) / 2.0f, content, bounds, scale);
            break;
        case glyphContent:
            if (glyphName_.isNotEmpty())
                glyphs_->drawCentred(g, glyphName_, 0.75f * float(h), content, bounds.toFloat(), scale);
            break;
        case textContent: {
            // A font size of 0 means half the button's height, so 28 gives 14 and a caption at
            // 12.6.
            const float height = fontSize_ == 0.0f ? float(h) / 2.0f : fontSize_;
            auto area = bounds;
            g.setColour(content);
            if (caption_.isNotEmpty()) {
                // Taking the strip off area leaves the text centred in the rest: at height 40 the
                // caption gets 13 and the text 27, less 2 at each edge.
                const auto strip = area.removeFromTop(std::min(h, 13));
                g.setFont(KULFont(0.9f * height, juce::Font::bold, -0.05f));
                g.drawText(caption_, strip, juce::Justification::centred, false);
            }
            if (text_.isNotEmpty()) {
                g.setFont(KULFont(height, juce::Font::bold, -0.05f));
                g.drawFittedText(text_, area.reduced(2), juce::Justification::centred, 1);
            }
            break;
        }
        default:
            break;
    }
}

void KULToolbarButton::mouseEnter(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    hovered_ = true;
    editor_.showHelp(helpTitle_, helpText_);
    repaint();
}

void KULToolbarButton::mouseExit(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    hovered_ = false;
    editor_.hideHelp();
    repaint();
}

void KULToolbarButton::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    repaint();
    // pressed_ stays set until release, so mouseUp tests triggerOnMouseDown as well to avoid a
    // second call for the same click.
    if (triggerOnMouseDown && onClick) onClick();
}

void KULToolbarButton::mouseDrag(const juce::MouseEvent& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown() || !pressed_) return;
    const bool over = getLocalBounds().contains(e.getPosition());
    if (over == hovered_) return;
    hovered_ = over;
    repaint();
}

void KULToolbarButton::mouseUp(const juce::MouseEvent& e) {
    // JUCE still reports the released button in a mouse-up's modifiers, so the left-button test
    // holds here.
    if (!isEnabled() || !pressed_ || !e.mods.isLeftButtonDown()) return;
    pressed_ = false;
    repaint();
    if (hovered_ && !triggerOnMouseDown && onClick) onClick();
}
