#include "editor/components/kul_advanced_view_component.h"

#include "editor/components/kul_colour_scheme.h"

#include <algorithm>
#include <cmath>

namespace {

// The general column's order: the modules a patch is built from first, the velocity
// envelope and the two matrices after them.
constexpr unsigned char kGeneralOrder[PATCH_GENERAL_SLOTS] = {0, 2, 3, 4, 5, 1, 6, 7};

}  // namespace

// Presses, drags and releases on the viewport (its bar aside) go to the page.
class KULAdvancedViewComponent::AdvancedViewViewport : public juce::Viewport {
public:
    explicit AdvancedViewViewport(KULAdvancedViewComponent& owner) : owner(owner) {}

    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
    void mouseDown(const juce::MouseEvent& e) override { owner.mouseDown(e.getEventRelativeTo(&owner)); }
    void mouseDrag(const juce::MouseEvent& e) override { owner.mouseDrag(e.getEventRelativeTo(&owner)); }
    void mouseUp(const juce::MouseEvent& e) override { owner.mouseUp(e.getEventRelativeTo(&owner)); }

    KULAdvancedViewComponent& owner;
};

// The column area. It takes no clicks itself; the columns hand it what they leave of a
// gesture, and it hands that to the page.
class KULAdvancedViewComponent::AdvancedViewViewportContents : public juce::Component {
public:
    explicit AdvancedViewViewportContents(KULAdvancedViewComponent& owner) : owner(owner) {
        setInterceptsMouseClicks(false, true);
    }

    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
    void mouseDown(const juce::MouseEvent& e) override { owner.mouseDown(e.getEventRelativeTo(&owner)); }
    void mouseDrag(const juce::MouseEvent& e) override { owner.mouseDrag(e.getEventRelativeTo(&owner)); }
    void mouseUp(const juce::MouseEvent& e) override { owner.mouseUp(e.getEventRelativeTo(&owner)); }

    KULAdvancedViewComponent& owner;
};

KULAdvancedViewComponent::KULAdvancedViewComponent(KULEditor& editor)
    : editor_(editor),
      general_(editor, "GENERAL", false, true),
      oscillators_(editor, "OSCILLATORS", false, true),
      effects_(editor, "EFFECTS", false, true),
      modulators_(editor, "MODULATORS", false, true),
      mappings_(editor, "", true, false),
      allColumns_{&general_, &oscillators_, &effects_, &modulators_, &mappings_} {
    viewport_ = std::make_unique<AdvancedViewViewport>(*this);
    contents_ = std::make_unique<AdvancedViewViewportContents>(*this);
    setOpaque(true);
    viewport_->setInterceptsMouseClicks(true, true);
    // Sideways only: a bar when the columns do not fit, and scrolling without one (drags).
    viewport_->setScrollBarsShown(false, true, false, true);
    viewport_->setViewedComponent(contents_.get(), false);
    initColumns();
    addAndMakeVisible(*viewport_);
}

KULAdvancedViewComponent::~KULAdvancedViewComponent() { viewport_->setViewedComponent(nullptr, false); }

juce::Viewport& KULAdvancedViewComponent::viewport() { return *viewport_; }
juce::Component& KULAdvancedViewComponent::viewportContents() { return *contents_; }

void KULAdvancedViewComponent::initColumns() {
    auto add = [this](KULModuleColumnComponent& column, unsigned char section, unsigned char slot) {
        column.addModule(new KULModuleComponent(editor_, metapatch_module_coords_t{section, slot}));
    };
    for (unsigned char slot : kGeneralOrder) add(general_, PATCH_SECTION_GENERAL, slot);
    for (unsigned char slot = 0; slot < PATCH_OSC_SLOTS; ++slot) add(oscillators_, PATCH_SECTION_OSC, slot);
    for (unsigned char slot = 0; slot < PATCH_FX_SLOTS; ++slot) add(effects_, PATCH_SECTION_FX, slot);
    for (unsigned char slot = 0; slot < PATCH_MOD_SLOTS; ++slot) add(modulators_, PATCH_SECTION_MOD, slot);
    for (unsigned char slot = 0; slot < PATCH_MAPPINGS_SLOTS; ++slot) add(mappings_, PATCH_SECTION_MAPPINGS, slot);
    for (auto* column : {&general_, &oscillators_, &effects_, &modulators_}) {
        contents_->addAndMakeVisible(*column);
        columns_.push_back(column);
    }
    // The strip lies outside the scrolling area, so it stays put while the columns move.
    addAndMakeVisible(mappings_);
    resizeViewportContents();
}

void KULAdvancedViewComponent::resized() {
    auto r = getLocalBounds();
    mappings_.setBounds(r.removeFromBottom(std::min(r.getHeight(), kMappingStripHeight)));
    viewport_->setBounds(r);
    resizeViewportContents();
}

void KULAdvancedViewComponent::resizeViewportContents() {
    int h = viewport_->getHeight();
    if (viewport_->getHorizontalScrollBar().isVisible()) h -= viewport_->getScrollBarThickness();
    h = std::max(h, 0);
    for (size_t i = 0; i < columns_.size(); ++i) columns_[i]->setBounds(kColumnWidth * int(i), 0, kColumnWidth, h);
    contents_->setSize(kColumnWidth * int(columns_.size()), h);
}

void KULAdvancedViewComponent::paint(juce::Graphics& g) { g.fillAll(findColour(panelBackgroundColourId)); }

void KULAdvancedViewComponent::updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) {
    for (auto* c : allColumns_) c->updateFeedbackWithSnapshot(snapshot);
}

void KULAdvancedViewComponent::clearFeedback() {
    for (auto* c : allColumns_) c->clearFeedback();
}

void KULAdvancedViewComponent::patchDidUpdate(patch_update_t const& update) {
    for (auto* c : allColumns_) c->patchDidUpdate(update);
}

void KULAdvancedViewComponent::moduleDidFocus(metapatch_module_coords_t module) {
    // Each column scrolls its own panel into view; the page does not move sideways for it.
    for (auto* c : allColumns_) c->moduleDidFocus(module);
}

void KULAdvancedViewComponent::mouseDown(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    lastDragX_ = 0;
}

void KULAdvancedViewComponent::mouseDrag(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    const int dx = e.getDistanceFromDragStartX();
    const int delta = lastDragX_ - dx;
    lastDragX_ = dx;
    if (dx == 0) return;
    const int vw = viewport_->getViewWidth();
    if (vw <= 0 || viewport_->getWidth() <= 0) return;
    double f = double(viewport_->getViewPositionX()) / double(vw) + double(delta) / double(viewport_->getWidth());
    f = std::clamp(f, 0.0, 1.0);
    // Rounded rather than truncated: f x vw is the old position plus the mouse's move, and
    // truncating its floating-point error would lose a pixel on many events.
    viewport_->setViewPosition(int(std::lround(f * double(vw))), 0);
}

void KULAdvancedViewComponent::mouseUp(const juce::MouseEvent&) {}
