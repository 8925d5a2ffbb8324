// Patch files and bank files as the editor imports and exports them. A patch file holds one
// patch as the system-exclusive messages of the patch transport (or a raw stored record); a
// bank file holds a bank image of 200 patches. Nothing here touches the processor: a reader
// hands back a patch or a bank, or the message the user is shown, so a failure changes
// nothing by construction.
#pragma once

#include "patch/patch.h"

#include <ctime>
#include <string>
#include <vector>

// Largest file either import reads; a bank image of 200 patches is far smaller.
inline constexpr size_t PATCH_FILE_MAX_BYTES = 1u << 20;

inline constexpr const char* PATCH_FILE_EXTENSION = ".zornakez-patch";
inline constexpr const char* BANK_FILE_EXTENSION = ".zornakez-bank";

// The message box texts.
inline constexpr const char* PATCH_FILES_IMPORT_FAILED = "Import failed";
inline constexpr const char* PATCH_FILES_EXPORT_FAILED = "Export failed";
inline constexpr const char* PATCH_FILES_MSG_UNREADABLE = "Unable to read the file.";
inline constexpr const char* PATCH_FILES_MSG_TOO_LARGE = "The file is too large to import.";
inline constexpr const char* PATCH_FILES_MSG_NOT_PATCH = "The file is not a valid patch file.";
inline constexpr const char* PATCH_FILES_MSG_NOT_BANK = "This file is not a valid bank file.";
inline constexpr const char* PATCH_FILES_MSG_CANNOT_OPEN = "Unable to open the file.";
inline constexpr const char* PATCH_FILES_MSG_CANNOT_WRITE = "Unable to write the file contents.";

// The outcome of a file operation: ok, or the title and message of its message box.
struct patch_file_result_t {
    bool ok = false;
    std::string title, message;
};

// Finds the first patch in the bytes of a patch file: a raw stored record of 1024 bytes or
// more, else the first complete patch among the file's system-exclusive messages (real-time
// bytes anywhere are skipped; other messages are passed over). A stream that holds the whole
// record but whose last message lacks the last-message flag still counts.
bool patch_file_decode(const unsigned char* bytes, size_t size, patch_t& patch);

// Reads a bank image into `bank` (200 patches): false for an image shorter than 200 bytes or
// one from which no patch can be read. Slots the image does not fill get patch_default().
bool bank_file_decode(const unsigned char* bytes, size_t size, patch_t* bank);

// The whole import of the file at `path`.
patch_file_result_t patch_file_import(const std::string& path, patch_t& patch);
patch_file_result_t bank_file_import(const std::string& path, patch_t* bank);

// The exports: the patch as its system-exclusive messages, the bank as a bank image.
patch_file_result_t patch_file_export(const std::string& path, const patch_t& patch);
patch_file_result_t bank_file_export(const std::string& path, const patch_t* bank);

// The name the patch export proposes for `name` (a stored name field) at bank index
// `bank_index`: the name without the characters that file systems or shells treat
// specially, or, when none is left, "ZornaQPatch" with the slot number and the time `now`;
// then the patch extension.
std::string patch_file_export_name(const char* name, size_t name_size, int bank_index, const std::tm& now);

// The 20 characters that file systems or shells treat specially, which a file name made from
// a patch name leaves out: " # @ , ; : < > * | ? \ / ' ( ) $ ^ ° &.
bool patch_file_name_drops(char32_t c);

// True when `path` ends with `extension`, compared without regard to case.
bool patch_file_has_extension(const std::string& path, const char* extension);

// Whether a drag of these files onto the window may drop a bank: exactly one file, a bank
// file by its name.
bool bank_file_drop_accepted(const std::vector<std::string>& paths);
