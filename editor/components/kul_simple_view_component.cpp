/*
 * Builds one page of parameter widgets: a top row of five, a grid holding a main and an alternate
 * version of the matrix, and a morph control in one grid cell. A factory picks each widget from
 * its parameter's type and returns null where there is none, so uses are guarded. Both versions
 * share labels and cells; the editor holds which one is shown and updateColourScheme applies it.
 * Snapshots and patch updates go to both versions. paint adds titles and icons from sizes that
 * resized must have set first.
 */
#include "editor/components/kul_simple_view_component.h"

#include "editor/components/kul_param_checkbox.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "editor/components/kul_param_spinner.h"
#include "editor/components/kul_param_switchbox.h"
#include "patch/patch_operations.h"

#include <zorna_icons.h>

namespace {

constexpr metapatch_param_coords_t kTop[KULSimpleViewComponent::kTopCount] = {
    {0, 0, 0}, {0, 0, 2}, {0, 0, 3}, {0, 0, 6}, {0, 0, 7}};
// Parameter 11 is left out because it is kMorph. Main and alternate are paired by position in this
// list, not by number: entry 11 is parameter 12 in slot 6 but parameter 11 in slot 7.
constexpr unsigned char kMainParams[KULSimpleViewComponent::kMatrixCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};
constexpr metapatch_param_coords_t kMorph{0, 6, 11};
// Column and row for each entry of kMainParams. Cell {0, 3} is left for the morph control, which
// resized places there, and {3, 1} stays empty.
constexpr juce::Point<int> kGrid[KULSimpleViewComponent::kMatrixCount] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}};
// Indexed by the colour's enum value, so the entries must follow the order of the enum.
constexpr KULColourSchemeColor kPartner[kKULColourSchemeColorCount] = {
    KULColourSchemeColorBlue,   KULColourSchemeColorGreen, KULColourSchemeColorViolet,
    KULColourSchemeColorBlue,   KULColourSchemeColorRed,   KULColourSchemeColorPink,
    KULColourSchemeColorYellow, KULColourSchemeColorOrange, KULColourSchemeColorTeal};
const char* const kTitles[4] = {"EXCITE", "VIBRATE", "DIFFUSE", "GLOBAL"};

metapatch_param_coords_t mainCoords(int i) { return {0, 6, kMainParams[i]}; }
metapatch_param_coords_t alternateCoords(int i) { return {0, 7, (unsigned char)i}; }

// The assertion acts in debug builds only. An icon that fails to load stays null, which paint and
// lookAndFeelChanged allow for.
std::unique_ptr<juce::Drawable> makeIcon(const char* data, int size) {
    auto icon = juce::Drawable::createFromImageData(data, size_t(size));
    jassert(icon != nullptr);
    return icon;
}

// Truncation toward zero, as every division of the layout.
int toInt(double v) { return int(v); }

}  // namespace

KULColourSchemeColor KULSimpleViewPartnerAccent(KULColourSchemeColor accent) {
    const int a = int(accent);
    return a >= 0 && a < kKULColourSchemeColorCount ? kPartner[a] : kPartner[0];
}

std::unique_ptr<KULLabelComponent> KULSimpleViewMakeLabelComponent(KULEditor& editor, metapatch_param_coords_t coords) {
    const metapatch_param_t* param = metapatch_param(editor.currentPatch(), coords);
    if (param == nullptr) return nullptr;
    auto label = std::make_unique<KULLabelComponent>(editor);
    label->setFontSize(0.0f);
    label->setJustificationType(juce::Justification::centred);
    label->setText(param->name);
    label->setHelp(param->name, param->description != nullptr ? param->description : "");
    return label;
}

// Kind 2 is split by its value count: three values give a selector, while two give a checkbox if
// the tag is 2 and a switchbox otherwise. Kinds other than 1 and 2 get a knob.
std::unique_ptr<KULParamComponent> KULSimpleViewMakeParamComponent(KULEditor& editor, metapatch_param_coords_t coords) {
    const metapatch_param_t* param = metapatch_param(editor.currentPatch(), coords);
    if (param == nullptr || param->type == nullptr) return nullptr;
    const metapatch_type_t& type = *param->type;
    if (type.kind == 1) return std::make_unique<KULParamSpinner>(editor, coords, *param);
    if (type.kind == 2) {
        if (type.value_count != 2) return std::make_unique<KULParamSelector>(editor, coords, *param);
        if (type.tag == 2) return std::make_unique<KULParamCheckbox>(editor, coords, *param);
        return std::make_unique<KULParamSwitchbox>(editor, coords, *param);
    }
    auto knob = std::make_unique<KULParamKnob>(editor, coords, *param);
    knob->setupForMatrixView();
    return knob;
}

KULSimpleViewComponent::KULSimpleViewComponent(KULEditor& editor)
    : editor_(editor), matrixLookAndFeel_(MakeKULLookAndFeel({KULColourSchemeModeLight, KULColourSchemeColorGrey})),
      matrixButton_(editor) {
    setOpaque(true);
    icons_[0] = makeIcon(zorna_icons::matrix_excite_svg, zorna_icons::matrix_excite_svgSize);
    icons_[1] = makeIcon(zorna_icons::matrix_vibrate_svg, zorna_icons::matrix_vibrate_svgSize);
    icons_[2] = makeIcon(zorna_icons::matrix_diffuse_svg, zorna_icons::matrix_diffuse_svgSize);
    icons_[3] = makeIcon(zorna_icons::matrix_global_svg, zorna_icons::matrix_global_svgSize);
    // The look-and-feel must exist by now, because buildContents hands its pointer to the
    // alternate widgets and the morph label. Its light grey scheme lasts until updateColourScheme
    // first runs.
    buildContents();
    matrixButton_.setText("ALT MTX");
    matrixButton_.setHelp("Main/Alt. Matrix",
                          "Alternate between the main (Morph = 0%) and the alternate (Morph = 100%) version of the matrix");
    matrixButton_.outlinedStyle = true;
    matrixButton_.setFontSize(0.0f);
    matrixButton_.setLookAndFeel(matrixLookAndFeel_.get());
    // The flag lives in the editor, so it is switched there first and updateColourScheme then
    // reads it back.
    matrixButton_.onClick = [this] {
        editor_.setSimpleMatrixIsAlternate(!editor_.simpleMatrixIsAlternate());
        updateColourScheme();
    };
    addAndMakeVisible(matrixButton_);
}

KULSimpleViewComponent::~KULSimpleViewComponent() {
    // Everything drawn with the page's own look-and-feel goes before it.
    matrixButton_.setLookAndFeel(nullptr);
    // Any further component that is given matrixLookAndFeel_ has to be released or destroyed here
    // too, since JUCE expects a look-and-feel to be out of use when it is deleted.
    for (auto& w : alternateWidgets_) w.reset();
    morphLabel_.reset();
}

void KULSimpleViewComponent::buildContents() {
    for (int i = 0; i < kTopCount; ++i) {
        topLabels_[size_t(i)] = KULSimpleViewMakeLabelComponent(editor_, kTop[i]);
        topWidgets_[size_t(i)] = KULSimpleViewMakeParamComponent(editor_, kTop[i]);
        if (topLabels_[size_t(i)]) addAndMakeVisible(*topLabels_[size_t(i)]);
        if (topWidgets_[size_t(i)]) addAndMakeVisible(*topWidgets_[size_t(i)]);
    }
    for (int i = 0; i < kMatrixCount; ++i) {
        matrixLabels_[size_t(i)] = KULSimpleViewMakeLabelComponent(editor_, mainCoords(i));
        matrixWidgets_[size_t(i)] = KULSimpleViewMakeParamComponent(editor_, mainCoords(i));
        if (matrixLabels_[size_t(i)]) addAndMakeVisible(*matrixLabels_[size_t(i)]);
        if (matrixWidgets_[size_t(i)]) addAndMakeVisible(*matrixWidgets_[size_t(i)]);
    }
    // These get no labels of their own, as the main ones serve both versions. They are added
    // hidden because the main widgets start out visible; updateColourScheme swaps the two.
    for (int i = 0; i < kMatrixCount; ++i) {
        alternateWidgets_[size_t(i)] = KULSimpleViewMakeParamComponent(editor_, alternateCoords(i));
        if (auto* w = alternateWidgets_[size_t(i)].get()) {
            w->setLookAndFeel(matrixLookAndFeel_.get());
            addChildComponent(*w);
        }
    }
    morphLabel_ = KULSimpleViewMakeLabelComponent(editor_, kMorph);
    if (morphLabel_) {
        morphLabel_->setLookAndFeel(matrixLookAndFeel_.get());
        morphLabel_->setEmphasis(true);
        addAndMakeVisible(*morphLabel_);
    }
    morphWidget_ = KULSimpleViewMakeParamComponent(editor_, kMorph);
    if (morphWidget_) {
        // The factory chooses the class from the parameter's type, so this knob-only setting is
        // made only if the result is a knob.
        if (auto* knob = dynamic_cast<KULParamKnob*>(morphWidget_.get())) knob->morphStyle = true;
        addAndMakeVisible(*morphWidget_);
    }
}

// Hidden widgets are visited as well, so the version not shown is up to date when the button
// switches to it.
template <typename F>
void KULSimpleViewComponent::forEachWidget(F&& f) {
    for (auto& w : topWidgets_)
        if (w) f(*w);
    for (int i = 0; i < kMatrixCount; ++i) {
        if (matrixWidgets_[size_t(i)]) f(*matrixWidgets_[size_t(i)]);
        if (alternateWidgets_[size_t(i)]) f(*alternateWidgets_[size_t(i)]);
    }
    if (morphWidget_) f(*morphWidget_);
}

void KULSimpleViewComponent::updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) {
    forEachWidget([&](KULParamComponent& w) { w.updateFeedbackWithSnapshot(snapshot); });
}

void KULSimpleViewComponent::clearFeedback() {
    forEachWidget([](KULParamComponent& w) { w.clearFeedback(); });
}

void KULSimpleViewComponent::patchDidUpdate(patch_update_t const& update) {
    forEachWidget([&](KULParamComponent& w) { w.patchDidUpdate(update); });
}

void KULSimpleViewComponent::moduleDidFocus(metapatch_module_coords_t) {}

void KULSimpleViewComponent::parentColourSchemeDidChange(KULColourScheme scheme) {
    scheme_ = scheme;
    updateColourScheme();
}

void KULSimpleViewComponent::updateColourScheme() {
    const bool alt = editor_.simpleMatrixIsAlternate();
    const KULColourSchemeColor accent = alt ? KULSimpleViewPartnerAccent(scheme_.color) : scheme_.color;
    // The scheme is set before the change is sent, because components look up the new colours when
    // they are told. The call also reaches the page's own lookAndFeelChanged, which recolours the
    // icons.
    matrixLookAndFeel_->setScheme({scheme_.mode, accent});
    sendLookAndFeelChange();
    matrixButton_.setActive(alt);
    for (int i = 0; i < kMatrixCount; ++i) {
        if (matrixWidgets_[size_t(i)]) matrixWidgets_[size_t(i)]->setVisible(!alt);
        if (alternateWidgets_[size_t(i)]) alternateWidgets_[size_t(i)]->setVisible(alt);
    }
}

void KULSimpleViewComponent::lookAndFeelChanged() {
    const juce::Colour c = findColour(accentStrongColourId).withMultipliedAlpha(0.6f);
    // replaceColour looks for the old colour exactly, so iconColour_ must hold the one now in the
    // icons and is updated after the loop. Set earlier, it would make the loop search for the new
    // colour and replace nothing.
    for (auto& icon : icons_)
        if (icon) icon->replaceColour(iconColour_, c);
    iconColour_ = c;
    repaint();
}

// When the view is smaller than the content's minimum, the origin turns negative and both sides
// are cut equally: a width of 600 against 700 gives -50.
juce::Rectangle<int> KULSimpleViewComponent::contentBounds() const {
    return {(getWidth() - cw_) / 2, (getHeight() - ch_) / 2, cw_, ch_};
}

void KULSimpleViewComponent::resized() {
    const int W = getWidth(), H = getHeight();
    // Later sizes build on earlier ones, so the order counts. For 1000 by 500, cw_ is 700 (its
    // minimum), ch_ 425, th_ 42, f_ 16, g 6, tlh_ 18, topH_ 60 and L_ 210. This leaves 490 by 341
    // for the grid: cells of 122 by 85, each with 58 for the widget, 21 for the label and a gap of
    // 6.
    cw_ = std::max(toInt(0.6 * W), 700);
    ch_ = std::max(toInt(0.85 * H), 260);
    tw_ = std::max(toInt(0.15 * cw_), 96);
    th_ = std::max(toInt(0.1 * ch_), 32);
    f_ = std::max(toInt(0.02 * cw_), 16);
    const int g = std::max(toInt(0.4 * f_), 4);
    tlh_ = std::max(toInt(0.3 * th_), 18);
    topH_ = th_ + tlh_;
    L_ = toInt(0.3 * cw_);
    const int mw = cw_ - L_, mh = ch_ - topH_ - 4 * g;
    cellW_ = mw / 4;
    cellH_ = mh / 4;
    klh_ = std::max(mh / 16, 16);
    kh_ = cellH_ - klh_ - g;
    const int x0 = (W - cw_) / 2, y0 = (H - ch_) / 2;

    for (int i = 0; i < kTopCount; ++i) {
        if (auto* l = topLabels_[size_t(i)].get()) l->setBounds(x0 + i * tw_, y0 + th_, tw_, tlh_);
        if (auto* w = topWidgets_[size_t(i)].get()) w->setBounds(x0 + i * tw_ + f_, y0, std::max(tw_ - 2 * f_, 0), th_);
    }
    juce::Rectangle<int> area(x0, y0 + std::min(ch_, topH_), cw_, ch_ - std::min(ch_, topH_));
    area.removeFromTop(std::min(area.getHeight(), toInt(1.5 * g)));
    matrixButton_.setBounds(x0 + cw_ - std::min(cw_, tw_), y0, tw_, std::max(toInt(0.75 * th_), 0));
    // The two strips and the g added above the first row account for the 4 * g taken off mh: with
    // g at 6, 9 + 9 + 6 = 24.
    area.removeFromTop(std::min(area.getHeight(), toInt(1.5 * g)));
    area.removeFromLeft(std::min(cw_, L_));
    const int mx = area.getX(), my = area.getY();
    for (int i = 0; i < kMatrixCount; ++i) {
        const int x = mx + kGrid[i].x * cellW_, y = my + g + kGrid[i].y * cellH_;
        if (auto* l = matrixLabels_[size_t(i)].get()) l->setBounds(x, y + kh_, cellW_, klh_);
        if (auto* w = matrixWidgets_[size_t(i)].get()) w->setBounds(x, y, cellW_, kh_);
        if (auto* w = alternateWidgets_[size_t(i)].get()) w->setBounds(x, y, cellW_, kh_);
    }
    const int y3 = my + g + 3 * cellH_;
    const int morphH = std::min(cellH_, kh_);
    if (morphWidget_) morphWidget_->setBounds(mx, y3, cellW_, morphH);
    if (morphLabel_) morphLabel_->setBounds(mx, y3 + morphH, cellW_, std::min(cellH_ - morphH, klh_));
}

// Repeats the row and column arithmetic of paint, so the two must be changed together. The right
// part of the title column, A wide, holds a gap of f_ and the icon. With L_ 210, f_ 16 and a font
// height of 30, T is 200, A is 46 and the icon is 22 pixels with a margin of 4 on each side.
juce::Rectangle<float> KULSimpleViewComponent::iconBounds(int k) const {
    const int x0 = (getWidth() - cw_) / 2, y0 = (getHeight() - ch_) / 2;
    const float fh = KULFont(0.35f * float(cellH_), juce::Font::bold, -0.05f).getHeight();
    const int ty = y0 + std::min(ch_, 2 * f_ + topH_);
    int R = std::max(ch_ - std::min(ch_, 2 * f_ + topH_), 10) - 10;
    const int T = std::max(std::min(cw_, L_) - 10, 0);
    const int A = std::min(T, toInt(float(f_) + fh));
    const int s = std::max(toInt(fh), 8) - 8;
    int y = ty + f_ + 5;
    for (int row = 0; row < k; ++row) {
        const int h = std::min(R, cellH_);
        R -= h;
        y += h;
    }
    return {float(x0 + 5 + T - A + f_ + 4), float(y + 4), float(s), float(s)};
}

void KULSimpleViewComponent::paint(juce::Graphics& g) {
    const int W = getWidth(), H = getHeight();
    g.setGradientFill(juce::ColourGradient(findColour(accentDarkColourId), 0.0f, 0.0f, findColour(accentLightColourId), 0.0f,
                                           float(H), false));
    // The page is opaque, so the gradient has to cover its whole area before the panel is drawn.
    g.fillAll();
    const int x0 = (W - cw_) / 2, y0 = (H - ch_) / 2;
    g.setColour(findColour(panelBackgroundColourId));
    g.fillRoundedRectangle(juce::Rectangle<int>(x0 - f_, y0 - f_, std::max(cw_ + 2 * f_, 0), std::max(ch_ + 2 * f_, 0)).toFloat(),
                           8.0f);

    const juce::Font font = KULFont(0.35f * float(cellH_), juce::Font::bold, -0.05f);
    const float fh = font.getHeight();
    const int ty = y0 + std::min(ch_, 2 * f_ + topH_);
    int R = std::max(ch_ - std::min(ch_, 2 * f_ + topH_), 10) - 10;
    const int T = std::max(std::min(cw_, L_) - 10, 0);
    const int A = std::min(T, toInt(float(f_) + fh));
    g.setFont(font);
    int y = ty + f_ + 5;
    for (int k = 0; k < 4; ++k) {
        // Rows take cellH_ while the height lasts, and the last gets the rest. With ch_ 425, topH_
        // 60 and f_ 16, R starts at 323, so rows of 85, 85, 85 and 68 follow.
        const int h = std::min(R, cellH_);
        R -= h;
        g.setColour(iconColour_);
        g.drawFittedText(kTitles[k], {x0 + 5, y, T - A, h}, juce::Justification::topRight, 1);
        if (icons_[size_t(k)]) icons_[size_t(k)]->drawWithin(g, iconBounds(k), juce::RectanglePlacement::centred, 0.75f);
        y += h;
    }
}
