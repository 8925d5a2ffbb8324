// Finding and opening the user manual: each product looks only in its own place (beside the
// standalone program, inside the plug-in's bundle), the opener hands the path over as one
// argument whatever it holds, and with no file the web address is opened.
#include "editor/shell/zorna_manual.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zorna_test::TempDir;

TEST(Manual, NameAndAddressFollowTheBuild) {
    EXPECT_STREQ(zorna_manual_file_name(), "zornaq-v1.3.1-manual.pdf");
    const std::string address = zorna_manual_web_address();
    EXPECT_EQ(address.rfind("https://", 0), 0u);
    EXPECT_NE(address.find("/zornaq/zornaq-manual.pdf"), std::string::npos);
    EXPECT_EQ(address.size(), address.find("/zornaq/zornaq-manual.pdf") + std::strlen("/zornaq/zornaq-manual.pdf"));
}

TEST(Manual, EachProductLooksInItsOwnPlace) {
    const std::string bundle = "/opt/plugins/Zorna Q.vst3";
    const std::string library = bundle + "/Contents/x86_64-linux/Zorna Q.so";
    const std::string host = "/usr/bin/some-host";
    struct Case {
        zorna_product product;
        std::string executable, library, expected;
    } cases[] = {
        {zorna_product::standalone, "/home/u/Zorna Q/Zorna Q", library, "/home/u/Zorna Q/zornaq-v1.3.1-manual.pdf"},
        {zorna_product::standalone, "/Zorna Q", "", "/zornaq-v1.3.1-manual.pdf"},
        // The plug-in never looks beside the host's executable.
        {zorna_product::plugin, host, library, bundle + "/Contents/Resources/zornaq-v1.3.1-manual.pdf"},
        {zorna_product::plugin, host, bundle + "/Contents/aarch64-linux/Zorna Q.so",
         bundle + "/Contents/Resources/zornaq-v1.3.1-manual.pdf"},
        {zorna_product::plugin, host, "/usr/lib/Zorna Q.so", ""},           // not in a bundle
        {zorna_product::plugin, host, "/x/Contents/Zorna Q.so", ""},        // no architecture folder
        {zorna_product::plugin, host, "/x/Other/x86_64-linux/Zorna Q.so", ""},
        {zorna_product::plugin, host, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable + " | " + c.library);
        EXPECT_EQ(zorna_manual_expected_path(c.product, c.executable, c.library), c.expected);
    }
}

TEST(Manual, TheRunningModuleIsFoundFromAnAddressInIt) {
    // This test program links the locator statically, so its code lies in the executable, as
    // the plug-in's lies in its library.
    const std::string exe = zorna_running_executable();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(zorna_module_file_of(reinterpret_cast<const void*>(&zorna_manual_locate)), exe);
    // An address in the C library names the C library, not the program.
    const std::string libc = zorna_module_file_of(reinterpret_cast<const void*>(&std::getenv));
    EXPECT_FALSE(libc.empty());
    EXPECT_NE(libc, exe);
    // Nothing beside this test program is a manual, and the program lies in no bundle.
    EXPECT_EQ(zorna_manual_locate(zorna_product::plugin), "");
}

// Copies a file byte for byte.
bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

TEST(Manual, ThePlugInFindsTheCopyInTheBundleItWasLoadedFrom) {
    // A bundle's layout with the locator's library in it, loaded as a host loads the plug-in.
    char tmpl[] = "/tmp/zorna manual XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string bundle = root + "/Zorna Q.vst3";
    const std::string arch = bundle + "/Contents/x86_64-linux";
    const std::string resources = bundle + "/Contents/Resources";
    for (const std::string& d : {bundle, bundle + "/Contents", arch, resources}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    const std::string library = arch + "/Zorna Q.so";
    ASSERT_TRUE(copy_file(ZORNA_MANUAL_PROBE_LIBRARY, library));
    const std::string manual = resources + "/" + zorna_manual_file_name();

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using locate_fn = const char* (*)(int);
    const auto locate = reinterpret_cast<locate_fn>(dlsym(handle, "zorna_manual_probe_locate"));
    ASSERT_NE(locate, nullptr);

    EXPECT_STREQ(locate(1), "");  // no manual shipped
    ASSERT_TRUE(copy_file(ZORNA_MANUAL_PROBE_LIBRARY, manual));  // any regular file will do
    EXPECT_EQ(std::string(locate(1)), manual);
    // The standalone lookup from the same library looks beside the program, not the library.
    EXPECT_EQ(std::string(locate(0)), "");
    // A folder of the manual's name is not a manual.
    ASSERT_EQ(unlink(manual.c_str()), 0);
    ASSERT_EQ(mkdir(manual.c_str(), 0755), 0);
    EXPECT_STREQ(locate(1), "");

    dlclose(handle);
    rmdir(manual.c_str());
    unlink(library.c_str());
    for (const std::string& d : {resources, arch, bundle + "/Contents", bundle, root}) rmdir(d.c_str());
}

TEST(Manual, OpensTheFileOrElseTheAddressAsOneArgument) {
    std::vector<std::vector<std::string>> started;
    const zorna_launcher record = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };
    const std::string awkward = "/home/u/My \"Synth\" 'files'; rm -rf $HOME && echo `x`/zornaq-v1.3.1-manual.pdf";
    EXPECT_TRUE(zorna_manual_open(awkward, record));
    EXPECT_TRUE(zorna_manual_open("", record));
    // A relative path could be taken for an option; it is never handed over.
    EXPECT_FALSE(zorna_manual_open("-e manual.pdf", record));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", awkward}));
    EXPECT_EQ(started[1], (std::vector<std::string>{"xdg-open", zorna_manual_web_address()}));

    const zorna_launcher failing = [](const std::vector<std::string>&) { return false; };
    EXPECT_FALSE(zorna_manual_open("", failing));
}

// Sets PATH for one scope.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Manual, TheLauncherStartsTheProgramFoundInPathWithItsArgumentsIntact) {
    TempDir dir;
    const std::string record = dir.file("record");
    const std::string done = dir.file("done");
    // A stand-in opener: writes how many arguments it got and each one on its own line.
    const std::string opener = dir.write("xdg-open",
                                         "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n: > '" + done + "'\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    const std::string awkward = "/tmp/a b/\"q\" 'r'; touch " + dir.file("injected") + " $(id)";
    {
        ScopedPath path("/nonexistent:" + opener.substr(0, opener.rfind('/')) + ":/usr/bin:/bin");
        ASSERT_TRUE(zorna_launch_detached({"xdg-open", awkward}));
    }
    // The opener runs on its own; wait for it to finish writing.
    for (int i = 0; i < 500 && access(done.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(access(done.c_str(), F_OK), 0) << "the stand-in opener did not run";
    EXPECT_EQ(read_file(record), "1\n" + awkward + "\n");
    EXPECT_NE(access(dir.file("injected").c_str(), F_OK), 0);
}

TEST(Manual, TheLauncherReportsAProgramThatIsNotThere) {
    TempDir dir;
    ScopedPath path(dir.file("empty-folder"));
    EXPECT_FALSE(zorna_launch_detached({"xdg-open", "/tmp/x.pdf"}));
    EXPECT_FALSE(zorna_launch_detached({}));
    // A file that is not executable is not started either.
    const std::string plain = dir.write("plain", "not a program");
    EXPECT_FALSE(zorna_launch_detached({plain}));
}

}  // namespace
