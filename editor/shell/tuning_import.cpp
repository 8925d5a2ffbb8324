/*
 * Turns a list of chosen paths into a name and a table, or into a message that says why not.
 * tuning_import_files sorts the paths by extension, then takes one of two routes: a byte scan for
 * a tuning dump, or the parsers of tuning_scala.h. Each route keeps reading files apart from
 * interpreting bytes, so tuning_import_syx_bytes and tuning_import_scala_texts work on memory
 * alone. No state is kept between calls. Callers must test `ok` before they use the table.
 */
#include "editor/shell/tuning_import.h"

#include "editor/shell/tuning_scala.h"
#include "editor/shell/zorna_file_io.h"
#include "engine/synth_midi.h"

#include <cstring>

namespace {

// The cap must stay above kDumpBytes. A longer message stops growing at 512, which cannot pass for
// 408; with a cap of 408, the first 408 bytes of a longer message would pass the size test.
constexpr size_t kMaxMessageBytes = 512;
constexpr size_t kDumpBytes = 408;
constexpr size_t kDumpNameOffset = 6;
constexpr size_t kDumpNameBytes = 16;
// 6 + 16 = 22, which leaves 386 bytes: three for each of 128 notes, then the checksum and the
// closing F7.
constexpr size_t kDumpDataOffset = kDumpNameOffset + kDumpNameBytes;

std::string lower_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "/a.b/song" has no extension. A dot that
    // starts the name does count: "/a/.scl" yields ".scl".
    if (dot == std::string::npos || dot < start) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext;
}

tuning_import_result_t failure(std::string message) {
    tuning_import_result_t r;
    r.message = std::move(message);
    return r;
}

std::string parse_message(const char* headline, const scala_error_t& error) {
    std::string m = headline;
    m += '\n';
    if (error.line > 0)
        m += "Line " + std::to_string(error.line) + ": ";
    else
        m += "At the end of the file: ";
    m += error.reason;
    m += '.';
    return m;
}

// The size is compared first, so the indexed bytes are known to have been written. m[2], the
// device, may hold any value.
bool is_tuning_dump(const unsigned char* m, size_t size) {
    return size == kDumpBytes && m[0] == 0xF0 && m[1] == 0x7E && m[3] == 0x08 && m[4] == 0x01;
}

}  // namespace

tuning_file_status tuning_file_read(const std::string& path, std::string& bytes) {
    switch (zorna_file_read(path, TUNING_FILE_MAX_BYTES, bytes)) {
    case zorna_file_status::ok: return tuning_file_status::ok;
    case zorna_file_status::too_large: return tuning_file_status::too_large;
    case zorna_file_status::unreadable: break;
    }
    return tuning_file_status::unreadable;
}

tuning_file_choice_t tuning_choose_files(const std::vector<std::string>& paths) {
    tuning_file_choice_t c;
    for (const std::string& p : paths) {
        const std::string ext = lower_extension(p);
        if (ext == ".kbm") {
            if (!c.kbm.empty()) c.error = TUNING_MSG_TWO_KBM;
            else if (!c.syx.empty()) c.error = TUNING_MSG_KBM_WITH_SYX;
            else c.kbm = p;
        } else if (ext == ".scl") {
            if (!c.scl.empty()) c.error = TUNING_MSG_TWO_SCL;
            else if (!c.syx.empty()) c.error = TUNING_MSG_SCL_WITH_SYX;
            else c.scl = p;
        } else if (ext == ".syx") {
            if (!c.syx.empty()) c.error = TUNING_MSG_TWO_SYX;
            else if (!c.scl.empty() || !c.kbm.empty()) c.error = TUNING_MSG_SYX_WITH_OTHERS;
            else c.syx = p;
        }
        if (!c.error.empty()) return c;
    }
    return c;
}

tuning_definition_t tuning_import_result_t::definition() const {
    tuning_definition_t d = tuning_definition_make(TUNING_KIND_TABLE);
    d.payload.table = table;
    return d;
}

tuning_import_result_t tuning_import_syx_bytes(std::string_view bytes) {
    unsigned char msg[kMaxMessageBytes];
    size_t size = 0;
    size_t expected = 0;  // the length of a channel or system-common message
    bool collecting = false;
    for (const char ch : bytes) {
        const unsigned char b = (unsigned char)ch;
        if (b >= 0xF8) continue;  // real time: neither ends nor disturbs the message
        if (b == 0xF7 && collecting && msg[0] == 0xF0) {
            if (size < kMaxMessageBytes) msg[size++] = b;
            collecting = false;
            if (is_tuning_dump(msg, size)) {
                tuning_import_result_t r;
                r.ok = true;
                const unsigned char* name = msg + kDumpNameOffset;
                // A name of 16 characters has no NUL, and the tuning data follows it directly; the
                // bound keeps the read inside the name.
                r.name.assign((const char*)name, strnlen((const char*)name, kDumpNameBytes));
                r.table = tuning_table_from_mts_dump_data(msg + kDumpDataOffset);
                return r;
            }
            continue;
        }
        // A status byte inside an unfinished message abandons it. msg[0] is set here before
        // `collecting` can become true, so the tests of msg[0] do not read an unset byte.
        if (b >= 0x80) {
            msg[0] = b;
            size = 1;
            expected = midi_msg_size(b);
            // The length of a system-exclusive message is not known ahead, so F0 collects until
            // F7; one-byte messages collect nothing.
            collecting = b == 0xF0 || expected > 1;
            continue;
        }
        if (!collecting) continue;
        if (size < kMaxMessageBytes) msg[size++] = b;
        if (msg[0] != 0xF0 && size >= expected) collecting = false;  // complete, and not ours
    }
    return failure(TUNING_MSG_NOT_TUNING);
}

tuning_import_result_t tuning_import_syx_file(const std::string& path) {
    std::string bytes;
    switch (tuning_file_read(path, bytes)) {
    case tuning_file_status::unreadable:
        return failure(TUNING_MSG_UNREADABLE);
    case tuning_file_status::too_large:
        return failure(TUNING_MSG_TOO_LARGE);
    case tuning_file_status::ok:
        break;
    }
    return tuning_import_syx_bytes(bytes);
}

tuning_import_result_t tuning_import_scala_texts(std::string_view scl, std::string_view scl_name, std::string_view kbm,
                                                 std::string_view kbm_name) {
    try {
        tuning_import_result_t r;
        scala_scale_t scale;
        scala_mapping_t mapping;
        scala_error_t error;
        const bool have_scale = !scl.empty();
        const bool have_mapping = !kbm.empty();
        if (have_scale) {
            if (!scala_parse_scl(scl, scale, error)) return failure(parse_message(TUNING_MSG_BAD_SCL, error));
            r.name = scl_name;
        }
        if (have_mapping) {
            if (!scala_parse_kbm(kbm, mapping, error)) return failure(parse_message(TUNING_MSG_BAD_KBM, error));
            if (r.name.empty()) r.name = kbm_name;
        }
        if (!have_scale && !have_mapping) return failure(TUNING_MSG_NO_SCALA);
        // An absent half gets its default: a lone mapping is applied to 12 equal steps, and a lone
        // scale starts at note 60.
        if (!have_scale) scale = scala_scale_equal_12();
        if (!have_mapping) mapping = scala_mapping_default();
        if (!scala_tuning_table(scale, mapping, r.table)) return failure(TUNING_MSG_CANNOT_COMBINE);
        r.ok = true;
        return r;
    } catch (const std::bad_alloc&) {
        return failure(TUNING_MSG_UNREADABLE);
    }
}

tuning_import_result_t tuning_import_scala_files(const std::string& scl_path, const std::string& kbm_path) {
    // An unreadable or empty file counts as no file of its kind.
    std::string scl, kbm;
    if (!scl_path.empty() && tuning_file_read(scl_path, scl) == tuning_file_status::too_large)
        return failure(TUNING_MSG_TOO_LARGE);
    if (!kbm_path.empty() && tuning_file_read(kbm_path, kbm) == tuning_file_status::too_large)
        return failure(TUNING_MSG_TOO_LARGE);
    return tuning_import_scala_texts(scl, tuning_file_stem(scl_path), kbm, tuning_file_stem(kbm_path));
}

tuning_import_result_t tuning_import_files(const std::vector<std::string>& paths) {
    const tuning_file_choice_t c = tuning_choose_files(paths);
    if (!c.error.empty()) return failure(c.error);
    // tuning_choose_files has ruled out mixtures, so testing for syx first passes over no other
    // chosen file.
    if (!c.syx.empty()) return tuning_import_syx_file(c.syx);
    if (!c.scl.empty() || !c.kbm.empty()) return tuning_import_scala_files(c.scl, c.kbm);
    return failure(TUNING_MSG_NO_FILES);
}

std::string tuning_file_stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // "my.tune.scl" becomes "my.tune", but ".scl" stays whole, since cutting at a leading dot
    // would leave an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}
