// The settings file in the user's configuration folder: where it lies, that nothing is
// written until a setting changes, and that the editor's keys are written and read back.
// Each test runs with a home folder of its own.
#include "processor/processor_support.h"

#include "processor/zorna_settings.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Points HOME at a fresh temporary folder before each test and puts the environment back
// afterwards, so a ZornaProcessor built in a test resolves its settings path there. The tests work
// through the processor's lifetime: one is built, its user settings are read or set, and its
// destruction at the end of an inner block is what brings changes to disk. Only then do they look
// at the folder, or build another processor to read the values back. The variables are
// process-wide, so the fixture must change them before a processor exists.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // createTempFile only picks an unused name; the folder exists once createDirectory has
        // run.
        home_ = juce::File::createTempFile("home");
        ASSERT_TRUE(home_.createDirectory());
        // Both values are kept before either variable is changed, or TearDown would put back the
        // test's own folder.
        keep("HOME", homeWas_);
        keep("XDG_CONFIG_HOME", xdgWas_);
        setenv("HOME", home_.getFullPathName().toRawUTF8(), 1);
        // An inherited XDG_CONFIG_HOME would take precedence over HOME/.config and lead the tests
        // out of the temporary folder.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        put_back("HOME", homeWas_);
        put_back("XDG_CONFIG_HOME", xdgWas_);
        home_.deleteRecursively();
    }
    // Copies the text, since a later setenv may invalidate getenv's pointer. An unset variable
    // leaves the optional empty, which put_back tells apart from a variable set to an empty
    // string.
    static void keep(const char* name, std::optional<std::string>& to) {
        if (const char* v = std::getenv(name)) to = v;
    }
    static void put_back(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    juce::File home_;
    std::optional<std::string> homeWas_, xdgWas_;
};

TEST_F(SettingsFile, AProcessorWithoutAChangedSettingLeavesNothingBehind) {
    {
        auto p = std::make_unique<ZornaProcessor>();
        zorna_test::settle(50);
        // The editor reads its settings; reading writes nothing.
        EXPECT_FALSE(p->appProperties.getUserSettings()->getBoolValue(ZORNA_SETTING_DID_FIRST_RUN, false));
    }
    zorna_test::settle(50);
    juce::Array<juce::File> found;
    // Directories count too, so even an empty .config folder left behind fails the test.
    home_.findChildFiles(found, juce::File::findFilesAndDirectories, true);
    EXPECT_TRUE(found.isEmpty()) << found[0].getFullPathName();
}

TEST_F(SettingsFile, TheEditorsKeysAreWrittenToTheConfigurationFolderAndReadBack) {
    const juce::File expected = home_.getChildFile(".config/Zorna Q/ZornaQ.xml");
    {
        auto p = std::make_unique<ZornaProcessor>();
        EXPECT_EQ(p->appProperties.getUserSettings()->getFile(), expected);
        auto* settings = p->appProperties.getUserSettings();
        settings->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
        settings->setValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, false);
        settings->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 1);
        settings->setValue(ZORNA_SETTING_APPEARANCE, 4);
        settings->setValue(ZORNA_SETTING_SCALE_FACTOR, 1.25);
        settings->setValue(ZORNA_SETTING_DID_FIRST_RUN, true);
    }  // saved when the processor goes
    ASSERT_TRUE(expected.existsAsFile());
    const auto xml = juce::parseXML(expected);
    ASSERT_NE(xml, nullptr);
    // The names are spelled out instead of using the macros: a changed macro would still
    // round-trip below, but would lose the values in files already saved.
    for (const char* key : {"UseSoftwareRenderer", "FeedbackFreezeWhenInactive", "FeedbackSpeed", "Appearance",
                            "ScaleFactor", "DidFirstRun"}) {
        bool seen = false;
        for (auto* value : xml->getChildIterator()) seen = seen || value->getStringAttribute("name") == key;
        EXPECT_TRUE(seen) << key;
    }

    auto p = std::make_unique<ZornaProcessor>();
    auto* settings = p->appProperties.getUserSettings();
    // Each fallback differs from the stored value, so a key that was not read back fails instead
    // of passing by default.
    EXPECT_TRUE(settings->getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, false));
    EXPECT_FALSE(settings->getBoolValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, true));
    EXPECT_EQ(settings->getIntValue(ZORNA_SETTING_FEEDBACK_SPEED, 0), 1);
    EXPECT_EQ(settings->getIntValue(ZORNA_SETTING_APPEARANCE, 0), 4);
    EXPECT_DOUBLE_EQ(settings->getDoubleValue(ZORNA_SETTING_SCALE_FACTOR, 1.0), 1.25);
    EXPECT_TRUE(settings->getBoolValue(ZORNA_SETTING_DID_FIRST_RUN, false));
}

// A settings file that is not valid text is moved aside before the framework's parser could
// read it: the settings start from nothing and the user's bytes are kept.
TEST_F(SettingsFile, AnUnreadableFileIsSetAsideBeforeTheFrameworkReadsIt) {
    const juce::File file = home_.getChildFile(".config/Zorna Q/ZornaQ.xml");
    const juce::File aside = home_.getChildFile(".config/Zorna Q/ZornaQ.xml.unreadable");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    const std::string good = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"Appearance\" val=\"3\"/></PROPERTIES>";
    // In turn: a byte that UTF-8 never uses; a good file cut after "<VALUE" and followed by two
    // bytes of a three-byte character; an overlong encoding of "<" (C0 BC for 3C); and valid text
    // that is not XML.
    for (const std::string& bad : {std::string("<PROPERTIES><VALUE name=\"Appearance\" val=\"\xff"),
                                   good.substr(0, 40) + "\xe2\x82", std::string("\xc0\xbcPROPERTIES/>"),
                                   std::string("not a document")}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        file.replaceWithData(bad.data(), bad.size());
        {
            auto p = std::make_unique<ZornaProcessor>();
            EXPECT_EQ(p->appProperties.getUserSettings()->getIntValue(ZORNA_SETTING_APPEARANCE, -1), -1);
        }
        // The file has been moved away, and an unchanged setting gives the departing processor no
        // reason to create a new one.
        EXPECT_FALSE(file.exists()) << "nothing changed, nothing written";
        juce::MemoryBlock kept;
        // From the second round on, a file from the round before already lies here, so the
        // comparison also shows that the newest bytes replace it.
        ASSERT_TRUE(aside.loadFileAsData(kept));
        EXPECT_EQ(kept.getSize(), bad.size());
        EXPECT_EQ(std::memcmp(kept.getData(), bad.data(), bad.size()), 0);
    }
    // A readable file is read where it is.
    file.replaceWithText(good);
    auto p = std::make_unique<ZornaProcessor>();
    EXPECT_EQ(p->appProperties.getUserSettings()->getIntValue(ZORNA_SETTING_APPEARANCE, -1), 3);
}

TEST_F(SettingsFile, FollowsAnAbsoluteXdgConfigHomeAndIgnoresARelativeOne) {
    const juce::File config = home_.getChildFile("elsewhere");
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    // The folder must be worked out from the environment at each call; a cached path would fail
    // here or in the loop below.
    EXPECT_EQ(ZornaSettingsFolder(), config.getChildFile("Zorna Q"));
    {
        auto p = std::make_unique<ZornaProcessor>();
        p->appProperties.getUserSettings()->setValue(ZORNA_SETTING_APPEARANCE, 2);
    }
    EXPECT_TRUE(config.getChildFile("Zorna Q/ZornaQ.xml").existsAsFile());
    EXPECT_FALSE(home_.getChildFile(".config").exists());

    // An empty value counts as not absolute, so it falls back to HOME/.config just as
    // "relative/config" does.
    for (const char* relative : {"relative/config", ""}) {
        setenv("XDG_CONFIG_HOME", relative, 1);
        EXPECT_EQ(ZornaSettingsFolder(), home_.getChildFile(".config/Zorna Q")) << relative;
    }
}

}  // namespace
