/*
 * Works out where the manual lies, checks that it is there and hands it, or its web address, to an
 * opener program. The path helpers pass an empty string along to mean "unknown", so a failed
 * lookup ends as an empty result instead of a wrong path. The launch forks twice: everything that
 * allocates memory or searches folders is done before the first fork, and the parent then combines
 * the first child's exit status with the report pipe to tell whether the program started.
 */
#include "editor/shell/zorna_manual.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZORNA_MANUAL_FILE
#error "ZORNA_MANUAL_FILE is set by the build"
#endif
#ifndef ZORNA_MANUAL_HOST
#error "ZORNA_MANUAL_HOST is set by the build"
#endif

extern char** environ;

namespace {

// "/opt/x" gives "/opt", "/x" keeps its slash and gives "/", and a path without a slash gives an
// empty string.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty folder must not become "/name", which would point into the root folder; "/" gets no
// second slash.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return std::string();
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string resolved(const char* path) {
    if (path == nullptr || *path == '\0') return std::string();
    char buffer[PATH_MAX];
    if (realpath(path, buffer) == nullptr) return std::string();
    return buffer;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) { return is_regular_file(path) && access(path.c_str(), X_OK) == 0; }

// The program file for argv[0], as execvp would find it; looked up here, before the fork,
// because the child of a threaded process may do nothing but async-signal-safe calls.
std::string program_path(const std::string& program) {
    if (program.empty()) return std::string();
    if (program.find('/') != std::string::npos) return is_executable_file(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Runs once for an empty last entry too; after the last entry start is size + 1, which ends
    // the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty entry means the working directory, which is the host's: not searched.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = joined(dir, program);
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

}  // namespace

const char* zorna_manual_file_name() { return ZORNA_MANUAL_FILE; }

std::string zorna_manual_web_address() { return std::string("https://") + ZORNA_MANUAL_HOST + "/zornaq/zornaq-manual.pdf"; }

std::string zorna_manual_expected_path(zorna_product product, const std::string& executable, const std::string& library) {
    if (product == zorna_product::standalone) return joined(folder_of(executable), zorna_manual_file_name());
    const std::string architecture = folder_of(library);
    const std::string contents = folder_of(architecture);
    const std::string arch_name = name_of(architecture);
    // The name must be longer than the 6 characters of "-linux": "x86_64-linux" has 12, so the
    // compare starts at 6.
    if (contents.empty() || name_of(contents) != "Contents" || arch_name.size() <= 6 ||
        arch_name.compare(arch_name.size() - 6, 6, "-linux") != 0)
        return std::string();
    return joined(joined(contents, "Resources"), zorna_manual_file_name());
}

std::string zorna_running_executable() { return resolved("/proc/self/exe"); }

std::string zorna_module_file_of(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0) return std::string();
    return resolved(info.dli_fname);
}

// The plug-in passes this function's own address, which lies in the library that contains this
// code; the library's path then leads to its bundle.
std::string zorna_manual_locate(zorna_product product) {
    const std::string path = product == zorna_product::standalone
        ? zorna_manual_expected_path(product, zorna_running_executable(), std::string())
        : zorna_manual_expected_path(product, std::string(),
                                     zorna_module_file_of(reinterpret_cast<const void*>(&zorna_manual_locate)));
    return is_regular_file(path) ? path : std::string();
}

bool zorna_launch_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = program_path(argv[0]);
    if (program.empty()) return false;
    std::vector<char*> args;
    // The pointers refer to the strings of argv, which outlive the launch; execve needs the
    // closing null pointer.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // The child only forks the program and leaves, so the program is nobody's child here
        // and no zombie is left for the host to reap.
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        setsid();
        struct sigaction dfl;
        // Ignored signals and the blocked-signal mask survive an exec, so what the host set is
        // undone here.
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        sigaction(SIGCHLD, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The host's open files are none of the viewer's business.
        syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        // The descriptors from 3 up were marked close-on-exec, not closed, so the pipe still works
        // when this call fails and returns.
        execve(program.c_str(), args.data(), environ);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // host.
        _exit(127);
    }
    // Unless this copy of the write end is closed, the read below never meets the end of the pipe.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int error = 0;
    ssize_t n;
    // Waits until the exec has succeeded or failed: an error number in the pipe means that the
    // program did not start.
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n > 0) started = false;
    close(report[0]);
    return started;
}

bool zorna_manual_open(const std::string& manual_file, const zorna_launcher& launcher) {
    if (!launcher) return false;
    // An absolute path cannot be taken for an option of the opener.
    if (!manual_file.empty() && manual_file.front() != '/') return false;
    return launcher({"xdg-open", manual_file.empty() ? zorna_manual_web_address() : manual_file});
}
