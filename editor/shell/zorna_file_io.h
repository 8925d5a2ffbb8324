// Whole-file reads and writes for the editor's imports and exports. Every byte of a file is
// untrusted and a file may be anything: only regular files are read, never more than the
// caller's limit, and opening never waits (a FIFO with no writer, or no reader, fails at once
// instead of blocking the message thread).
#pragma once

#include <string>

enum class zorna_file_status { ok, unreadable, too_large };

// Reads the whole regular file at `path` if it holds at most `max_bytes` bytes.
zorna_file_status zorna_file_read(const std::string& path, size_t max_bytes, std::string& bytes);

enum class zorna_write_status { ok, cannot_open, cannot_write };

// Creates or truncates the file at `path` and writes `size` bytes. A write that fails part
// way leaves the file truncated; the result tells the open from the write.
zorna_write_status zorna_file_write(const std::string& path, const void* data, size_t size);
