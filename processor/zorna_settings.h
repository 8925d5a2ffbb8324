// The settings file that the plug-in and the standalone program share, and the keys the
// editor keeps in it. It lives in the user's configuration folder: on Linux users cannot
// write a folder common to all users.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Keys of the settings file.
inline constexpr const char* ZORNA_SETTING_USE_SOFTWARE_RENDERER = "UseSoftwareRenderer";
inline constexpr const char* ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE = "FeedbackFreezeWhenInactive";
inline constexpr const char* ZORNA_SETTING_FEEDBACK_SPEED = "FeedbackSpeed";
inline constexpr const char* ZORNA_SETTING_APPEARANCE = "Appearance";
inline constexpr const char* ZORNA_SETTING_SCALE_FACTOR = "ScaleFactor";
inline constexpr const char* ZORNA_SETTING_DID_FIRST_RUN = "DidFirstRun";

// The folder of the settings file: "Zorna Q" in $XDG_CONFIG_HOME when that is an absolute
// path, else in ~/.config. Read from the environment at each call.
juce::File ZornaSettingsFolder();

// The options of the settings file: "ZornaQ.xml" in ZornaSettingsFolder(), XML, saved by the
// framework a while after a change and when it is closed. Nothing is written until a
// setting changes.
juce::PropertiesFile::Options ZornaSettingsOptions();

// A settings file is outside bytes too, and the framework reads it with its XML parser, which
// reads past its buffer on invalid UTF-8. Called before the framework opens the file: a file
// that is not an XML document of valid UTF-8 is moved aside to the same name with
// ".unreadable" added (replacing an older one), so the framework starts from no settings and
// the user's bytes are kept. True when the file is absent or readable.
bool ZornaSetAsideUnreadableSettings(const juce::File& file);
