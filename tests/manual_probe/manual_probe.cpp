// A shared library that holds the manual's locator, as the plug-in does: the locator test
// copies it into a bundle's layout and asks it where it finds the manual from there.
#include "editor/shell/zorna_manual.h"

#include <string>

extern "C" __attribute__((visibility("default"))) const char* zorna_manual_probe_locate(int plugin) {
    static std::string found;
    found = zorna_manual_locate(plugin ? zorna_product::plugin : zorna_product::standalone);
    return found.c_str();
}
