/*
 * Locates the folder of the shared settings file, builds the options the framework opens it with,
 * and moves a file that does not parse out of the way. That last check has to run before the
 * framework opens the file.
 */
#include "processor/zorna_settings.h"

#include "patch/zorna_xml_text.h"

#include <cstdlib>

juce::File ZornaSettingsFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored, as the desktop's convention says.
    const juce::File base = xdg != nullptr && xdg[0] == '/' ? juce::File(juce::CharPointer_UTF8(xdg))
                                                            : juce::File("~").getChildFile(".config");
    return base.getChildFile("Zorna Q");
}

juce::PropertiesFile::Options ZornaSettingsOptions() {
    juce::PropertiesFile::Options options;
    options.applicationName = "ZornaQ";
    options.filenameSuffix = ".xml";
    // A full path, because on Linux the framework would resolve a relative folder name against the
    // home folder.
    options.folderName = ZornaSettingsFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support/Zorna Q";
    return options;
}

bool ZornaSetAsideUnreadableSettings(const juce::File& file) {
    if (!file.exists() || ZornaParseXmlFile(file) != nullptr) return true;
    const juce::File aside = file.getSiblingFile(file.getFileName() + ".unreadable");
    aside.deleteFile();
    file.moveFileTo(aside);
    return false;
}
