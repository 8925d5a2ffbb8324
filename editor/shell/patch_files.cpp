#include "editor/shell/patch_files.h"

#include "editor/shell/zorna_file_io.h"
#include "engine/synth_midi.h"
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t kRecordBytes = 1024;
constexpr size_t kMessageBytes = 4096;

patch_file_result_t ok() {
    patch_file_result_t r;
    r.ok = true;
    return r;
}

patch_file_result_t failure(const char* title, std::string message) {
    patch_file_result_t r;
    r.title = title;
    r.message = std::move(message);
    return r;
}

// Collects MIDI messages from a byte stream: a status byte starts a message and abandons the
// one being collected, real-time bytes are skipped wherever they fall, and a message never
// grows past its buffer.
struct message_parser {
    unsigned char buffer[kMessageBytes];
    size_t count = 0;     // bytes collected; 0 when no message has started
    size_t expected = 0;  // length of the message being collected; 0 for system exclusive

    // True when `b` completed a message (buffer[0 .. count)).
    bool feed(unsigned char b) {
        if (b >= 0xF8) return false;
        if (b == 0xF7 && count > 0 && buffer[0] == 0xF0) {
            buffer[count++] = b;
            return true;
        }
        if (b >= 0x80) {
            buffer[0] = b;
            count = 1;
            expected = midi_msg_size(b);
            return expected == 1;
        }
        if (count == 0 || count >= kMessageBytes - 1) return false;
        buffer[count++] = b;
        return buffer[0] != 0xF0 && expected > 1 && count == expected;
    }
    // Forgets the message just completed, so that data bytes after it start nothing.
    void done() { count = 0; }
};

bool is_patch_message(const unsigned char* m, size_t size) {
    return size >= 8 && m[0] == 0xF0 && std::memcmp(m + 1, PATCH_SYSEX_MANUFACTURER, 3) == 0 &&
           (m[4] == PATCH_SYSEX_MODEL || m[4] == PATCH_SYSEX_MODEL + 1 || m[4] == PATCH_SYSEX_MODEL + 2) &&
           m[5] == PATCH_SYSEX_COMMAND;
}

const char* read_failure(zorna_file_status status) {
    return status == zorna_file_status::too_large ? PATCH_FILES_MSG_TOO_LARGE : PATCH_FILES_MSG_UNREADABLE;
}

patch_file_result_t write_result(zorna_write_status status, std::string cannot_write) {
    switch (status) {
    case zorna_write_status::ok: return ok();
    case zorna_write_status::cannot_open: return failure(PATCH_FILES_EXPORT_FAILED, PATCH_FILES_MSG_CANNOT_OPEN);
    case zorna_write_status::cannot_write: break;
    }
    return failure(PATCH_FILES_EXPORT_FAILED, std::move(cannot_write));
}

}  // namespace

bool patch_file_decode(const unsigned char* bytes, size_t size, patch_t& patch) {
    patch_t p{};
    if (size >= kRecordBytes && patch_read(p, bytes, size)) {
        patch = p;
        return true;
    }
    // Large buffers: the parser's message and the reader's stream.
    auto parser = std::make_unique<message_parser>();
    auto reader = std::make_unique<patch_sysex_reader>();
    for (size_t i = 0; i < size; ++i) {
        if (!parser->feed(bytes[i])) continue;
        const unsigned char* m = parser->buffer;
        const size_t n = parser->count;
        parser->done();
        // The flags byte and the payload, without F0, the header and F7.
        if (is_patch_message(m, n) && reader->process(m + 6, n - 7, p)) {
            patch = p;
            return true;
        }
    }
    // A stream that ended without its last-message flag: a last message with no payload
    // completes it when the whole record has arrived.
    const unsigned char last = PATCH_SYSEX_LAST;
    if (reader->process(&last, 1, p)) {
        patch = p;
        return true;
    }
    return false;
}

bool bank_file_decode(const unsigned char* bytes, size_t size, patch_t* bank) {
    if (size < PATCH_BANK_SIZE) return false;
    auto buffer = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    const size_t read = patch_bank_read(buffer.get(), bytes, size);
    if (read == 0) return false;
    const patch_t fill = patch_default();
    for (size_t i = read; i < PATCH_BANK_SIZE; ++i) buffer[i] = fill;
    std::memcpy(bank, buffer.get(), PATCH_BANK_SIZE * sizeof(patch_t));
    return true;
}

patch_file_result_t patch_file_import(const std::string& path, patch_t& patch) {
    std::string bytes;
    const zorna_file_status status = zorna_file_read(path, PATCH_FILE_MAX_BYTES, bytes);
    if (status != zorna_file_status::ok) return failure(PATCH_FILES_IMPORT_FAILED, read_failure(status));
    if (!patch_file_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), patch))
        return failure(PATCH_FILES_IMPORT_FAILED, PATCH_FILES_MSG_NOT_PATCH);
    return ok();
}

patch_file_result_t bank_file_import(const std::string& path, patch_t* bank) {
    std::string bytes;
    const zorna_file_status status = zorna_file_read(path, PATCH_FILE_MAX_BYTES, bytes);
    if (status != zorna_file_status::ok) return failure(PATCH_FILES_IMPORT_FAILED, read_failure(status));
    if (!bank_file_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), bank))
        return failure(PATCH_FILES_IMPORT_FAILED, PATCH_FILES_MSG_NOT_BANK);
    return ok();
}

patch_file_result_t patch_file_export(const std::string& path, const patch_t& patch) {
    const std::vector<unsigned char> bytes = KULDataFromPatch(patch);
    return write_result(zorna_file_write(path, bytes.data(), bytes.size()), PATCH_FILES_MSG_CANNOT_WRITE);
}

patch_file_result_t bank_file_export(const std::string& path, const patch_t* bank) {
    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    const size_t size = patch_bank_write(bank, PATCH_BANK_SIZE, image.data());
    return write_result(zorna_file_write(path, image.data(), size),
                        "Unable to write the file contents (" + std::to_string(size) + " bytes).");
}

std::string patch_file_export_name(const char* name, size_t name_size, int bank_index, const std::tm& now) {
    // The stored name as the editor shows it: characters outside the name set (control
    // characters among them) never reach a file name.
    size_t length = 0;
    while (length < name_size && name[length] != '\0') ++length;
    const std::string shown = patch_name_filter(std::string_view(name, length), PATCH_NAME_SIZE - 1);
    // The filtered name holds ASCII and the degree sign (C2 B0) only.
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool degree = (unsigned char)shown[i] == 0xC2 && i + 1 < shown.size() && (unsigned char)shown[i + 1] == 0xB0;
        const char32_t c = degree ? 0xB0 : (unsigned char)shown[i];
        if (!patch_file_name_drops(c)) out += shown[i];
        if (degree) ++i;
    }
    if (out.empty()) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%Hh%M", &now);
        out = "ZornaQPatch" + std::to_string(bank_index + 1) + stamp;
    }
    return out + PATCH_FILE_EXTENSION;
}

bool patch_file_name_drops(char32_t c) {
    static const char32_t kDropped[] = {'"', '#', '@', ',', ';', ':', '<', '>', '*', '|',
                                        '?', '\\', '/', '\'', '(', ')', '$', '^', 0x00B0, '&'};
    for (char32_t d : kDropped)
        if (c == d) return true;
    return false;
}

bool patch_file_has_extension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = path[path.size() - n + i], b = extension[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool bank_file_drop_accepted(const std::vector<std::string>& paths) {
    return paths.size() == 1 && patch_file_has_extension(paths[0], BANK_FILE_EXTENSION);
}
