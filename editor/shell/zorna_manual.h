// The user manual: where each product keeps its copy, and how it is opened.
//
// The standalone program ships the manual beside its executable; the plug-in ships it in its
// own bundle (Contents/Resources), which it finds from the loaded library itself, never from
// the host's executable, whose folder belongs to the host. With no file, the manual's web
// address is opened instead.
//
// Opening runs `xdg-open` with an argument vector: no shell ever sees the path or the address,
// and the file is handed to the desktop's viewer for its type, never executed. The launcher is
// a parameter so that tests can watch what would be started.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The manual's file name, with the program's version.
const char* zorna_manual_file_name();
// The manual on the web: https://<host set at build time>/zornaq/zornaq-manual.pdf
std::string zorna_manual_web_address();

enum class zorna_product { standalone, plugin };

// Where the manual of `product` would be: beside `executable` (the standalone program), or in
// the Resources folder of the bundle that holds `library` (the plug-in: <bundle>/Contents/
// <architecture>-linux/<library>). Empty when `library` lies in no bundle.
std::string zorna_manual_expected_path(zorna_product product, const std::string& executable, const std::string& library);

// The running program's executable file, and the file of the loaded module (program or shared
// library) that holds `address`; both resolved to absolute paths, empty when unknown.
std::string zorna_running_executable();
std::string zorna_module_file_of(const void* address);

// The manual file of the running product when it exists as a regular file, else empty.
std::string zorna_manual_locate(zorna_product product);

// Starts a program, given as its argument vector (argv[0] is looked up in PATH unless it holds
// a '/'), without waiting for it and without leaving a child behind. True when it was started.
using zorna_launcher = std::function<bool(const std::vector<std::string>& argv)>;
bool zorna_launch_detached(const std::vector<std::string>& argv);

// Opens `manual_file` (absolute) with the desktop's viewer, or the web address when it is
// empty. True when the launcher started the opener.
bool zorna_manual_open(const std::string& manual_file, const zorna_launcher& launcher = zorna_launch_detached);
