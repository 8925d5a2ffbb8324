// The standalone program's manual from the outside: the toolbar's Manual button hands the
// copy shipped beside the program to the desktop's opener, as a stand-in `xdg-open` first on
// PATH records.
#include "products/standalone_x11_fixture.h"

#include <limits.h>
#include <stdlib.h>

namespace {

using namespace zorna_x11;

// Editor coordinates: the standalone toolbar ends with Audio/MIDI Settings and Manual.
const juce::Point<int> kManual{818 + 16, 24 + 16};

class StandaloneFiles : public Standalone {
protected:
    void SetUp() override {
        Standalone::SetUp();
        // The stand-in opener: writes its arguments into a file and opens nothing.
        bin = home.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
        record = home.getChildFile("opened.txt");
        const juce::File script = bin.getChildFile("xdg-open");
        ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                           record.getFullPathName() + "'\n",
                                           false, false, "\n"));
        ASSERT_TRUE(script.setExecutePermission(true));
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "/usr/bin:/bin";
        // The program started by start() inherits it.
        ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        Standalone::TearDown();
    }

    juce::String waitForRecord() {
        for (int i = 0; i < 50 && !record.existsAsFile(); ++i) sleepMs(100);
        sleepMs(200);
        return record.loadFileAsString();
    }

    juce::File bin, record;
    std::string oldPath;
};

TEST_F(StandaloneFiles, TheManualButtonOpensTheShippedFile) {
    start();
    constexpr int W = 1250, H = 768;
    const auto origin = editorOrigin(W, H);
    click(origin + kManual);
    char program[PATH_MAX];
    ASSERT_NE(::realpath(ZORNA_STANDALONE_PROGRAM, program), nullptr);
    const juce::File shipped = juce::File(program).getSiblingFile("zornaq-v1.3.1-manual.pdf");
    EXPECT_TRUE(shipped.existsAsFile()) << shipped.getFullPathName();
    EXPECT_EQ(waitForRecord(), shipped.getFullPathName() + "\n");
    EXPECT_TRUE(close());
}

}  // namespace
