// The calibration tools' output file: written, or compared with the committed copy.
#pragma once

#include <cstdio>
#include <string>

// With `check`, returns 0 when the file at `path` holds exactly `text` and 1 (with a note
// naming `tool`) when it does not; otherwise writes `text` there and returns 0, or 1 when the
// file cannot be written. `written` is printed after a write.
inline int generated_file_write_or_check(const char* path, const std::string& text, const char* tool, bool check,
                                         const std::string& written) {
    if (check) {
        std::string committed;
        if (FILE* in = std::fopen(path, "rb")) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) committed.append(chunk, n);
            std::fclose(in);
        }
        if (committed == text) {
            std::printf("%s is up to date\n", path);
            return 0;
        }
        std::fprintf(stderr, "%s is not up to date (run %s)\n", path, tool);
        return 1;
    }
    FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::printf("wrote %s (%s)\n", path, written.c_str());
    return 0;
}
