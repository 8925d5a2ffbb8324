// The editor's operations on the whole current patch (save into the bank, rename, paste from
// the clipboard, compact, randomize, fill and clear the matrix macros' mappings) and the
// clipboard text of a patch, as functions over patch bytes without the window.
//
// How the window uses them: it copies the current patch, runs the operation on the copy and
// looks at the result. When `done` is false nothing happened: no undo step, no delivery (a
// paste also gives its alert). Otherwise it records one undo step, copies the result over the
// current patch and delivers `update` (a rename or a save writes the bank slot through the
// processor's commit instead of delivering a mask). So every operation that is done is one
// undo step, taken before the current patch changes, even when it changed nothing (compacting
// a patch without holes).
//
// Everything here reads only what it is given and takes no lock; text from the clipboard is
// untrusted and is checked byte by byte before a single byte of the patch changes.
#pragma once

#include "patch/metapatch_random.h"
#include "patch/patch.h"

#include <cstdint>
#include <string>
#include <string_view>

// The message a failed paste shows beside the alert sound (which is silent on many Linux
// desktops).
inline constexpr const char* PATCH_EDIT_PASTE_FAILED = "Paste failed";
inline constexpr const char* PATCH_EDIT_MSG_NOT_A_PATCH = "The clipboard does not hold a patch.";

// What an operation did.
struct patch_edit_result_t {
    // False: refused (a paste of text that is not a patch, a name too short); nothing changed.
    bool done = false;
    // The modules of the patch that changed; every entry PATCH_UPDATE_UNCHANGED when none did.
    patch_update_t update{};
    // The name field changed (it is in no module, so the mask does not show it).
    bool name_changed = false;
};

// Saving: a patch still called "(empty)" or "(random)" is named "User" with the slot number
// (bank index + 1; an index outside the bank counts as slot 0, as the bank write does). Any
// other name, even one that differs only in case or by a space, is kept. Always done; the
// window then records the undo step and writes the patch into its bank slot, so undoing a save
// restores the bank and keeps the new name in the current patch.
patch_edit_result_t patch_edit_save_name(patch_t& patch, uint64_t bank_index);

// Renaming to `utf8`, the dialog's text: the name keeps what patch_name_filter keeps (at most
// 15 bytes of whole characters, spaces at the ends trimmed). Refused when fewer than two
// characters are left. The window then writes the bank slot too.
patch_edit_result_t patch_edit_rename(patch_t& patch, std::string_view utf8);

// The clipboard text of a patch: its 1024-byte stored record as standard Base64 with padding
// and without line breaks.
std::string patch_clipboard_text(const patch_t& patch);

// Reads clipboard text: white space around it is trimmed (a copy from a terminal ends in a
// newline); what is left must be exactly the Base64 of one stored record, canonical and with
// nothing inside it but Base64 characters, and the record must be accepted. False leaves
// `patch` unchanged.
bool patch_clipboard_decode(std::string_view text, patch_t& patch);

// Pasting: the patch becomes the one whose text is on the clipboard, name included; every
// module is marked changed. Refused (patch unchanged) when the text is not a patch.
patch_edit_result_t patch_edit_paste(patch_t& patch, std::string_view clipboard_text);

// Compacting: the effects, then the modulators, then the mappings move to the front of their
// sections in their order, by swaps that keep every mapping and modulator reference on the
// module it named. A slot whose type byte is not a known type is neither filled nor moved.
// The oscillators stay where they are. Always done.
patch_edit_result_t patch_edit_compact(unsigned char* patch);

// Unmapping the matrix: every mapping whose source or sidechain is a matrix macro is
// unassigned (its source set to 0; its other bytes stay). Always done.
patch_edit_result_t patch_edit_unmap_matrix(unsigned char* patch);

// Randomizing: the 960 section bytes become a random patch from the random patch generator
// (the name stays); every module is marked changed. `source` null draws from the shared
// random pool. Always done.
patch_edit_result_t patch_edit_randomize(unsigned char* patch, const metapatch_random_source_t* source = nullptr);

// Filling the matrix: mappings from the matrix macros that no mapping uses yet to the
// parameters they suit in this patch (the first oscillator's main parameters, a resonator, a
// filter, a drive or an EQ effect, the reverb, the second oscillator's level, the dry/wet of
// two further effects). Stops when the mapping slots run out; what was added stays. Always
// done.
patch_edit_result_t patch_edit_autofill_matrix(unsigned char* patch);

// The matrix macros among the value sources, and the random source.
inline constexpr unsigned char PATCH_EDIT_MACRO_FIRST = 28;  // "Timbre"
inline constexpr unsigned char PATCH_EDIT_MACRO_LAST = 41;   // "FX 2"
inline constexpr unsigned char PATCH_EDIT_SOURCE_RANDOM = 46;
