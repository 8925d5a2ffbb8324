#include "editor/shell/zorna_file_io.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

zorna_file_status zorna_file_read(const std::string& path, size_t max_bytes, std::string& bytes) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return zorna_file_status::unreadable;
    struct stat st {};
    zorna_file_status status = zorna_file_status::ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = zorna_file_status::unreadable;
    } else if (st.st_size < 0 || (unsigned long long)st.st_size > max_bytes) {
        status = zorna_file_status::too_large;
    } else {
        try {
            // One byte more than allowed tells a file that grew since fstat.
            std::string buffer((size_t)st.st_size + 1, '\0');
            size_t have = 0;
            for (;;) {
                if (have == buffer.size()) {
                    if (buffer.size() > max_bytes) break;
                    buffer.resize(buffer.size() + 1);
                }
                const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    status = zorna_file_status::unreadable;
                    break;
                }
                if (n == 0) break;
                have += (size_t)n;
            }
            if (status == zorna_file_status::ok) {
                if (have > max_bytes) {
                    status = zorna_file_status::too_large;
                } else {
                    buffer.resize(have);
                    bytes = std::move(buffer);
                }
            }
        } catch (const std::bad_alloc&) {
            status = zorna_file_status::unreadable;
        }
    }
    ::close(fd);
    return status;
}

zorna_write_status zorna_file_write(const std::string& path, const void* data, size_t size) {
    // Non-blocking so that a FIFO without a reader fails here; the flag is cleared for the
    // writes, which a full device or disk must report.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return zorna_write_status::cannot_open;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    zorna_write_status status = zorna_write_status::ok;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            status = zorna_write_status::cannot_write;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && status == zorna_write_status::ok) status = zorna_write_status::cannot_write;
    return status;
}
