// The real editor window over a real processor, placed in a window of the test display so
// that dialogs, menus and keys have a peer. Each test file makes its processor with the
// settings it needs; this holds what they share.
#pragma once

#include "editor/shell/zorna_processor_editor.h"
#include "processor/zorna_processor.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorna_test {

// Processors made as the standalone program or a host makes them: the framework gives a new
// processor the wrapper type set for it beforehand.
struct WrapperTypeScope {
    explicit WrapperTypeScope(juce::AudioProcessor::WrapperType type) { juce::AudioProcessor::setTypeOfNextNewPlugin(type); }
    ~WrapperTypeScope() { juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined); }
};

inline std::unique_ptr<ZornaProcessorEditor> makeEditor(ZornaProcessor& p) {
    return std::unique_ptr<ZornaProcessorEditor>(static_cast<ZornaProcessorEditor*>(ZornaCreateEditor(&p)));
}

class EditorInWindow : public ::testing::Test {
public:
    // The editor of `processor` in a window 1250 pixels wide and `height` high (the editor's
    // own height when 0).
    void openEditor(std::unique_ptr<ZornaProcessor> processor, int height = 720) {
        e.reset();
        window.reset();
        p = std::move(processor);
        e = makeEditor(*p);
        if (height == 0) height = e->getHeight();
        window = std::make_unique<TestWindow>(1250, height, nullptr);
        window->place(*e, {0, 0, 1250, height});
        window->settle();
    }
    void closeEditor() {
        e.reset();
        window.reset();
        pumpMessages(50);
    }

    std::unique_ptr<ZornaProcessor> p;
    std::unique_ptr<ZornaProcessorEditor> e;
    std::unique_ptr<TestWindow> window;
};

}  // namespace zorna_test
