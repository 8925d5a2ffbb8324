#include "editor/components/kul_module_column_component.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"
#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTitleHeight = 24;
constexpr int kShortcutHeight = 20;
// Module drags scroll the column when held within this many pixels of its edge, by at most
// the second number of pixels per drag event.
constexpr int kAutoScrollBorder = 5;
constexpr int kAutoScrollSpeed = 10;

// The module-list entry of a slot (its name, short name and description), or null.
metapatch_type_ordinal_value_t const* listEntry(metapatch_module_coords_t c) {
    const unsigned id = patch_module_list_id(c.section, c.slot);
    if (id >= metapatch_type_module_list.value_count) return nullptr;
    return &metapatch_type_module_list.values[id];
}

juce::String text(const char* s) { return s != nullptr ? juce::String::fromUTF8(s) : juce::String(); }

// A gesture that a vertical column leaves to the page: mostly sideways, or with Shift held
// (the framework's X11 backend sends no sideways wheel events, so Shift stands in for them).
bool sidewaysWheel(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    return std::abs(wheel.deltaX) > std::abs(wheel.deltaY) || e.mods.isShiftDown();
}

// The view position after a grab that moved it by f view sizes: max(0, v / s + f) x s. Without
// a bar across the axis the view size is the viewport's, so this is v plus the mouse's move;
// rounding (not truncating) keeps the floating-point error from losing a pixel on every
// event, which would make a slow drag lag behind the mouse or stall.
int scrolledPosition(int v, double s, double f) { return int(std::lround(std::max(0.0, double(v) / s + f) * s)); }

}  // namespace

// The viewport's scroll bars: a vertical bar leaves sideways wheel gestures to the column.
class KULModuleColumnComponent::ColumnScrollBar : public juce::ScrollBar {
public:
    explicit ColumnScrollBar(bool vertical) : juce::ScrollBar(vertical) {}

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override {
        if (!isEnabled()) return;
        if (isVertical() && sidewaysWheel(e, wheel)) {
            if (auto* parent = getParentComponent()) parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
            return;
        }
        juce::ScrollBar::mouseWheelMove(e, wheel);
    }
};

class KULModuleColumnComponent::ColumnViewport : public juce::Viewport {
public:
    explicit ColumnViewport(bool horizontal) : horizontal(horizontal) {
        // The base built its bars before this class existed.
        recreateScrollbars();
    }

    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override {
        if (!isEnabled()) return;
        if (!horizontal && sidewaysWheel(e, wheel)) {
            if (auto* parent = getParentComponent()) parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
            return;
        }
        juce::Viewport::mouseWheelMove(e, wheel);
    }

    // Presses on the free part of the viewport go to the column.
    void mouseDown(const juce::MouseEvent& e) override {
        if (auto* parent = getParentComponent()) parent->mouseDown(e.getEventRelativeTo(parent));
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        if (auto* parent = getParentComponent()) parent->mouseDrag(e.getEventRelativeTo(parent));
    }
    void mouseUp(const juce::MouseEvent& e) override {
        if (auto* parent = getParentComponent()) parent->mouseUp(e.getEventRelativeTo(parent));
    }

    juce::ScrollBar* createScrollBarComponent(bool vertical) override { return new ColumnScrollBar(vertical); }

    const bool horizontal;
};

// The component the viewport shows; the panels are its children. A drag on it (or handed on
// by a panel) scrolls the column along its axis, and the column passes the event on.
class KULModuleColumnComponent::ColumnViewportContents : public juce::Component {
public:
    explicit ColumnViewportContents(KULModuleColumnComponent& owner) : owner(owner) {}

    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }

    void resetDrag() { lastDragX = lastDragY = 0; }

    void mouseDown(const juce::MouseEvent& e) override {
        resetDrag();
        owner.mouseDown(e.getEventRelativeTo(&owner));
    }

    void mouseDrag(const juce::MouseEvent& e) override {
        // The framework measures drag distances on the screen, so they stay right while the
        // view (and with it this component) moves under the pointer.
        const int dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
        const int ddx = dx - lastDragX, ddy = dy - lastDragY;
        lastDragX = dx;
        lastDragY = dy;
        juce::Viewport& vp = *owner.viewport_;
        if (owner.horizontal_ && std::abs(ddx) > std::abs(ddy) && vp.getWidth() > 0) {
            const double f = -double(ddx) / double(vp.getWidth());
            const double s = double(vp.getViewWidth());
            if (s > 0.0) vp.setViewPosition(scrolledPosition(vp.getViewPositionX(), s, f), 0);
        } else if (!owner.horizontal_ && std::abs(ddy) > std::abs(ddx) && vp.getHeight() > 0) {
            const double f = -double(ddy) / double(vp.getHeight());
            const double s = double(vp.getViewHeight());
            if (s > 0.0) vp.setViewPosition(0, scrolledPosition(vp.getViewPositionY(), s, f));
        }
        owner.mouseDrag(e.getEventRelativeTo(&owner));
    }

    void mouseUp(const juce::MouseEvent& e) override { owner.mouseUp(e.getEventRelativeTo(&owner)); }

    KULModuleColumnComponent& owner;
    int lastDragX = 0, lastDragY = 0;
};

KULModuleColumnComponent::KULModuleColumnComponent(KULEditor& editor, const char* title, bool horizontal,
                                                   bool forwardMouse)
    : editor_(editor), title_(text(title)), horizontal_(horizontal), forwardMouse_(forwardMouse) {
    viewport_ = std::make_unique<ColumnViewport>(horizontal);
    contents_ = std::make_unique<ColumnViewportContents>(*this);
    viewport_->setViewedComponent(contents_.get(), false);
    // Only the bar of the column's axis, and no scrolling without it.
    viewport_->setScrollBarsShown(!horizontal, horizontal, false, false);
    setOpaque(true);
    setInterceptsMouseClicks(true, true);
    addAndMakeVisible(*viewport_);
}

KULModuleColumnComponent::~KULModuleColumnComponent() {
    for (auto& p : panels_) p->removeComponentListener(this);
    panels_.clear();
    shortcutButtons_.clear();
    viewport_->setViewedComponent(nullptr, false);
}

juce::Viewport& KULModuleColumnComponent::viewport() { return *viewport_; }
juce::Component& KULModuleColumnComponent::viewportContents() { return *contents_; }

void KULModuleColumnComponent::addModule(KULModuleComponent* panel) {
    if (panel == nullptr) return;
    panel->setContainer(this);
    panel->addComponentListener(this);
    panels_.emplace_back(panel);
    contents_->addAndMakeVisible(panel);

    const metapatch_module_coords_t coords = panel->coordinates();
    auto button = std::make_unique<KULTextButton>(editor_);
    const auto* entry = listEntry(coords);
    if (coords.section == PATCH_SECTION_MOD || coords.section == PATCH_SECTION_MAPPINGS)
        button->setText(juce::String(int(coords.slot) + 1));
    else if (entry != nullptr)
        button->setText(text(entry->short_name));
    if (entry != nullptr) button->setHelp(text(entry->name), text(entry->description));
    button->onClick = [this, coords] { editor_.focusOnModule(coords); };
    addAndMakeVisible(*button);
    shortcutButtons_.push_back(std::move(button));
    resized();
}

void KULModuleColumnComponent::resized() {
    auto r = getLocalBounds();
    titleBounds_ = {};
    if (title_.isNotEmpty()) titleBounds_ = r.removeFromTop(std::min(r.getHeight(), kTitleHeight));
    // The separator pixel, left to the accent fill.
    if (horizontal_)
        r.removeFromBottom(std::min(r.getHeight(), 1));
    else
        r.removeFromRight(std::min(r.getWidth(), 1));
    shortcutRow_ = r.removeFromTop(std::min(r.getHeight(), kShortcutHeight));
    // The buttons share the row's width equally and cover it exactly.
    const size_t n = shortcutButtons_.size();
    const double x = shortcutRow_.getX(), w = shortcutRow_.getWidth();
    for (size_t i = 0; i < n; ++i) {
        const int x0 = int(std::lround(x + double(i) * w / double(n)));
        const int x1 = int(std::lround(x + double(i + 1) * w / double(n)));
        shortcutButtons_[i]->setBounds(x0, shortcutRow_.getY(), x1 - x0, shortcutRow_.getHeight());
    }
    viewport_->setBounds(r);
    resizeViewportContents();
}

void KULModuleColumnComponent::resizeViewportContents() {
    resizing_ = true;
    layoutPending_ = false;
    ++layoutCount_;
    int w = viewport_->getWidth(), h = viewport_->getHeight();
    const int thickness = viewport_->getScrollBarThickness();
    if (viewport_->getVerticalScrollBar().isVisible()) w -= thickness;
    if (viewport_->getHorizontalScrollBar().isVisible()) h -= thickness;
    w = std::max(w, 0);
    h = std::max(h, 0);
    int pos = 0;
    for (auto& p : panels_) {
        if (!p->isVisible()) continue;
        if (horizontal_) {
            p->setBounds(pos, 0, p->getWidth(), h);
            pos += p->getWidth();
        } else {
            p->setBounds(0, pos, w, p->getHeight());
            pos += p->getHeight();
        }
    }
    if (horizontal_)
        contents_->setSize(pos, h);
    else
        contents_->setSize(w, pos);
    resizing_ = false;
}

void KULModuleColumnComponent::componentMovedOrResized(juce::Component&, bool, bool wasResized) {
    if (!wasResized || resizing_) return;
    if (delivering_)
        layoutPending_ = true;
    else
        resizeViewportContents();
}

void KULModuleColumnComponent::componentVisibilityChanged(juce::Component&) {
    if (resizing_) return;
    if (delivering_)
        layoutPending_ = true;
    else
        resizeViewportContents();
}

void KULModuleColumnComponent::paint(juce::Graphics& g) {
    // The title strip, the separator and any gap show the accent.
    g.fillAll(findColour(accentDarkColourId));
    if (title_.isEmpty()) return;
    g.setColour(findColour(accentDarkTextColourId));
    g.setFont(KULFont(16.0f, juce::Font::bold, -0.04f));
    const int h = std::max(std::min(getHeight(), kTitleHeight) - 6, 0);
    g.drawFittedText(title_, {3, 3, std::max(getWidth() - 6, 0), h}, juce::Justification::centredLeft, 1);
}

void KULModuleColumnComponent::patchDidUpdate(const patch_update_t& update) {
    // A panel that rebuilds resizes itself first and then says so: one layout for both.
    delivering_ = true;
    for (size_t i = 0; i < panels_.size(); ++i) {
        auto* p = panels_[i].get();
        const metapatch_module_coords_t c = p->coordinates();
        const unsigned module = patch_module_index(c.section, c.slot);
        if (module >= PATCH_MODULE_COUNT) continue;
        const unsigned char change = update.modules[module];
        if (change == PATCH_UPDATE_UNCHANGED) continue;
        KULTextButton* shortcut = i < shortcutButtons_.size() ? shortcutButtons_[i].get() : nullptr;
        if (p->moduleDidUpdate(change, shortcut)) resized();
    }
    delivering_ = false;
    if (layoutPending_) resizeViewportContents();
}

void KULModuleColumnComponent::moduleDidFocus(metapatch_module_coords_t coords) {
    for (size_t i = 0; i < panels_.size(); ++i) {
        auto* p = panels_[i].get();
        const metapatch_module_coords_t c = p->coordinates();
        const bool active = c.section == coords.section && c.slot == coords.slot;
        p->focusDidChange(active);
        if (active) scrollToComponentVisible(p);
        if (i < shortcutButtons_.size()) shortcutButtons_[i]->setActive(active);
    }
}

void KULModuleColumnComponent::clearFeedback() {
    for (auto& p : panels_) p->clearFeedback();
}

void KULModuleColumnComponent::updateFeedbackWithSnapshot(const patch_snapshot_t& snapshot) {
    for (auto& p : panels_) p->updateFeedbackWithSnapshot(snapshot);
}

void KULModuleColumnComponent::scrollToComponentVisible(juce::Component* panel) {
    if (panel == nullptr || panel->getParentComponent() != contents_.get()) return;
    const auto v = viewport_->getViewArea();
    const auto b = panel->getBounds();
    if (v.contains(b)) return;
    const int cx = std::clamp(b.getX(), v.getX(), v.getX() + std::max(v.getWidth() - b.getWidth(), 0));
    const int cy = std::clamp(b.getY(), v.getY(), v.getY() + std::max(v.getHeight() - b.getHeight(), 0));
    viewport_->setViewPosition(v.getX() + b.getX() - cx, v.getY() + b.getY() - cy);
}

bool KULModuleColumnComponent::autoScrollFromModule(const juce::MouseEvent& e) {
    if (!isEnabled()) return false;
    const auto p = e.getEventRelativeTo(viewport_.get()).getPosition();
    return viewport_->autoScroll(p.x, p.y, kAutoScrollBorder, kAutoScrollSpeed);
}

void KULModuleColumnComponent::mouseDownFromModule(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    contents_->resetDrag();
    mouseDown(e.getEventRelativeTo(this));
}

void KULModuleColumnComponent::mouseDragFromModule(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    contents_->mouseDrag(e.getEventRelativeTo(contents_.get()));
}

void KULModuleColumnComponent::mouseUpFromModule(const juce::MouseEvent& e) {
    if (!isEnabled()) return;
    contents_->mouseUp(e.getEventRelativeTo(contents_.get()));
}

void KULModuleColumnComponent::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled() || !forwardMouse_) return;
    if (auto* parent = getParentComponent()) parent->mouseDown(e.getEventRelativeTo(parent));
}

void KULModuleColumnComponent::mouseDrag(const juce::MouseEvent& e) {
    if (!isEnabled() || !forwardMouse_) return;
    if (auto* parent = getParentComponent()) parent->mouseDrag(e.getEventRelativeTo(parent));
}

void KULModuleColumnComponent::mouseUp(const juce::MouseEvent& e) {
    if (!isEnabled() || !forwardMouse_) return;
    if (auto* parent = getParentComponent()) parent->mouseUp(e.getEventRelativeTo(parent));
}
