// Tuning files as the editor imports them: the choice of files, reading a file from a path,
// the MIDI Tuning Standard bulk dump in a system-exclusive file, and the scale and mapping
// files. Every route ends in a name and a table for a tuning slot, or in the message the user
// is shown under the title "Import failed". Nothing here touches a slot: a failure leaves the
// slot and the undo history as they were because nothing was written.
//
// Every byte of a file is untrusted. Only regular files are read (a FIFO or a device would
// block or never end), and only up to TUNING_FILE_MAX_BYTES.
#pragma once

#include "editor/shell/tuning_definition.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t TUNING_FILE_MAX_BYTES = 1u << 20;

// The message box texts.
inline constexpr const char* TUNING_IMPORT_FAILED_TITLE = "Import failed";
inline constexpr const char* TUNING_MSG_TWO_KBM = "Only one KBM file can be imported at a time.";
inline constexpr const char* TUNING_MSG_KBM_WITH_SYX = "KBM files cannot be imported with SYX files.";
inline constexpr const char* TUNING_MSG_TWO_SCL = "Only one SCL file can be imported at a time.";
inline constexpr const char* TUNING_MSG_SCL_WITH_SYX = "SCL files cannot be imported with SYX files.";
inline constexpr const char* TUNING_MSG_TWO_SYX = "Only one SYX file can be imported at a time.";
inline constexpr const char* TUNING_MSG_SYX_WITH_OTHERS = "SYX files cannot be imported with other files.";
inline constexpr const char* TUNING_MSG_NO_FILES = "No valid tuning data found in the given files.";
inline constexpr const char* TUNING_MSG_UNREADABLE = "Unable to read the file.";
inline constexpr const char* TUNING_MSG_TOO_LARGE = "The file is too large to import.";
inline constexpr const char* TUNING_MSG_NOT_TUNING = "The file is not a valid tuning file.";
inline constexpr const char* TUNING_MSG_BAD_SCL = "Unable to parse the SCL file.";
inline constexpr const char* TUNING_MSG_BAD_KBM = "Unable to parse the KBM file.";
inline constexpr const char* TUNING_MSG_NO_SCALA = "No valid Scala tuning data found in the given files.";
inline constexpr const char* TUNING_MSG_CANNOT_COMBINE = "Unable to combine the SCL and KBM files.";

enum class tuning_file_status { ok, unreadable, too_large };

// Reads a whole regular file of at most TUNING_FILE_MAX_BYTES. Anything that is not a regular
// file, or cannot be opened or read, is unreadable; it never blocks on a FIFO.
tuning_file_status tuning_file_read(const std::string& path, std::string& bytes);

// The chosen files sorted by extension (compared without regard to case), or the message of
// the first rule they break. Files of other extensions are passed over.
struct tuning_file_choice_t {
    std::string error;  // empty when the choice is good
    std::string scl, kbm, syx;  // empty when not chosen
};
tuning_file_choice_t tuning_choose_files(const std::vector<std::string>& paths);

// What an import yields: a name and a table, or a message.
struct tuning_import_result_t {
    bool ok = false;
    std::string name;
    tuning_table_t table{};
    std::string message;  // the box's text when !ok

    // The definition stored with the name: kind 3, that table.
    tuning_definition_t definition() const;
};

// Finds the first MIDI Tuning Standard bulk dump in a MIDI byte stream: real-time bytes are
// skipped wherever they are, any other status byte starts a new message, messages are cut at
// 512 bytes, and the dump is a system-exclusive message F0 7E <device> 08 01 of exactly 408
// bytes. Its name is its 16 name bytes up to the first NUL.
tuning_import_result_t tuning_import_syx_bytes(std::string_view bytes);
tuning_import_result_t tuning_import_syx_file(const std::string& path);

// A scale, a mapping or both (either may be empty text / an empty path). The name is the
// scale's file name without its extension, else the mapping's. `scl_name` and `kbm_name` are
// the names the files give when they are read.
tuning_import_result_t tuning_import_scala_texts(std::string_view scl, std::string_view scl_name,
                                                 std::string_view kbm, std::string_view kbm_name);
tuning_import_result_t tuning_import_scala_files(const std::string& scl_path, const std::string& kbm_path);

// The whole import of a file choice: the rules, then the files.
tuning_import_result_t tuning_import_files(const std::vector<std::string>& paths);

// The file name of a path without its folder and its last extension.
std::string tuning_file_stem(const std::string& path);
