/*
 * Carries the traffic between a parameter widget and the editor. Edits leave as set or reset
 * transactions for the widget's coordinates; the change mask of an applied edit comes back through
 * patchDidUpdate, which re-reads the byte from the patch and hands it to the virtual update. The
 * hover methods keep hovered and helpShown in step with the help the editor displays, and showMenu
 * ties a popup's result to a widget that may be gone by then.
 */
#include "editor/components/kul_param_component.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/patch_operations.h"

KULParamComponent::KULParamComponent(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : editor(e), coords_(coords), param_(param) {
    setOpaque(true);
}

KULParamComponent::~KULParamComponent() = default;

void KULParamComponent::update(unsigned char, int) {}
void KULParamComponent::moduleFocusDidChange(bool) {}
void KULParamComponent::clearFeedback() {}
void KULParamComponent::updateFeedbackWithSnapshot(patch_snapshot_t const&) {}

void KULParamComponent::pushSetParamTransaction(unsigned char value) {
    editor.pushTransaction(patch_transaction_set(coords_, value));
}

void KULParamComponent::pushResetParamTransaction() { editor.pushTransaction(patch_transaction_reset(coords_)); }

void KULParamComponent::patchDidUpdate(patch_update_t const& update) {
    const unsigned module = patch_module_index(coords_.section, coords_.slot);
    if (module >= PATCH_MODULE_COUNT) return;
    const unsigned char change = update.modules[module];
    if (change == PATCH_UPDATE_UNCHANGED) return;
    // A mask entry below PATCH_UPDATE_UNCHANGED is the index of the one parameter that changed, so
    // widgets on other parameters skip it. A higher entry concerns the whole module and makes each
    // of its widgets read its value again.
    if (change < PATCH_UPDATE_UNCHANGED && change != coords_.param) return;
    unsigned char const* value = patch_param(static_cast<unsigned char const*>(editor.currentPatch()), coords_);
    if (value == nullptr) return;
    this->update(*value, coords_.param);
}

void KULParamComponent::showParamHelp() {
    helpShown = true;
    editor.showHelp(juce::String::fromUTF8(param_.name != nullptr ? param_.name : ""),
                    juce::String::fromUTF8(param_.description != nullptr ? param_.description : ""));
}

void KULParamComponent::showControlHelp(bool over, bool force, bool& onControl, bool own, juce::String const& title,
                                        juce::String const& text) {
    // onControl is the caller's own flag and remembers the last answer, so mouse moves within the
    // same area do not send the help again.
    if (!force && over == onControl) return;
    onControl = over;
    if (!isEnabled()) return;
    if (over && own) {
        helpShown = true;
        editor.showHelp(title, text);
    } else if (isMouseOver()) {
        showParamHelp();
    }
}

void KULParamComponent::mouseEnter(juce::MouseEvent const&) {
    if (!isEnabled()) return;
    hovered = true;
    showParamHelp();
}

void KULParamComponent::mouseExit(juce::MouseEvent const&) { leaveHover(); }

void KULParamComponent::leaveHover() {
    if (!isEnabled()) return;
    hovered = false;
    helpShown = false;
    editor.hideHelp();
}

void KULParamComponent::enablementChanged() {
    // A widget disabled under the pointer takes its help away.
    if (isEnabled()) return;
    // leaveHover does nothing on a disabled widget, so its work is repeated here. helpShown limits
    // the hiding to help that this widget put up.
    hovered = false;
    if (helpShown) {
        helpShown = false;
        editor.hideHelp();
    }
    repaint();
}

void KULParamComponent::paint(juce::Graphics& g) { g.fillAll(findColour(panelBackgroundColourId)); }

juce::Colour KULParamComponent::controlOutlineColour(bool pressed, bool hover) const {
    if (pressed) return findColour(accentDarkColourId);
    if (hover) return findColour(accentSoftColourId);
    return findColour(accentStrongColourId).interpolatedWith(findColour(panelBackgroundColourId), 0.67f);
}

void KULParamComponent::showMenu(juce::PopupMenu menu, std::function<void(KULParamComponent&, int)> handle,
                                 juce::Rectangle<int> screenArea, int itemHeight) {
    menu.setLookAndFeel(&getLookAndFeel());
    auto options = juce::PopupMenu::Options();
    options = screenArea.isEmpty() ? options.withTargetComponent(this) : options.withTargetScreenArea(screenArea);
    if (itemHeight > 0) options = options.withStandardItemHeight(itemHeight);
    // The result may arrive after the widget has been deleted; the SafePointer is null by then and
    // the result is dropped.
    juce::Component::SafePointer<KULParamComponent> self(this);
    KULShowPopupMenu(std::move(menu), options, [self, handle = std::move(handle)](int result) {
        if (self != nullptr) handle(*self, result);
    });
}

juce::Font KULParamFont(float height, float kerning, bool bold) {
    return KULFont(height, bold ? juce::Font::bold : juce::Font::plain, kerning);
}
