#include "advanced_page_fixture.h"

#include "patch/patch_bank.h"
#include "patch/zorna_state.h"

#include <cstring>
#include <vector>

namespace zorna_test {

void injectWheel(TestWindow& window, juce::Component& c, juce::Point<int> p, float deltaX, float deltaY,
                 juce::ModifierKeys mods) {
    window.moveTo(c, p);
    juce::MouseWheelDetails details{};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    juce::ModifierKeys::currentModifiers = mods;
    window.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                       window.getLocalPoint(&c, p).toFloat(), juce::Time::currentTimeMillis(), details);
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages(5);
}

patch_t factoryPatchNamed(const char* name) {
    std::vector<patch_t> bank(ZORNA_BANK_SIZE);
    factory_bank_copy(bank.data());
    for (auto const& p : bank)
        if (std::strncmp(p.name, name, PATCH_NAME_SIZE) == 0) return p;
    return patch_default();
}

}  // namespace zorna_test
