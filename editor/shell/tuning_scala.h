// Our reader of the published scale (.scl) and keyboard mapping (.kbm) text formats, and the
// per-note frequencies and table of a scale laid out by a mapping. Nothing here throws past
// itself: malformed text is reported with its line number and a reason.
//
// .scl: lines starting with '!' are comments; the first other line is the description (it
// may be empty), the next the note count n >= 1, then n pitch lines. A value containing '.'
// is in cents, otherwise it is a ratio "p/q" or a whole number "p"; text after the value is
// ignored. Degree 0 (1/1) is implicit and the last pitch is the period.
//
// .kbm: after comments, seven numbers (map size m, first and last note to retune, the middle
// note that holds degree 0, the reference note, its frequency, the formal octave degree, 0
// meaning the scale's last degree), then up to m keys, each a degree or 'x' (unmapped; keys
// left out at the end are unmapped). m = 0 maps every key to its distance from the middle.
//
// Both accept CRLF line ends, a UTF-8 byte order mark and tabs; numbers are read without the
// locale. Bounds: at most 1024 notes and 1024 keys, notes 0..127, a finite positive frequency.
#pragma once

#include "patch/zorna_state.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t SCALA_MAX_NOTES = 1024;
inline constexpr size_t SCALA_MAX_KEYS = 1024;

struct scala_scale_t {
    std::string description;
    std::vector<double> cents;  // degrees 1..n above degree 0; the last is the period

    // Cents of degree k (any k >= 0 or below): floor(k / n) periods plus the degree within.
    double degree_cents(long long k) const;
};

struct scala_mapping_t {
    int size = 0;            // m; 0 maps linearly
    int first_note = 0;      // notes first..last are retuned
    int last_note = 127;
    int middle_note = 60;    // holds degree 0
    int reference_note = 69;
    double reference_hz = 440.0;
    int octave_degree = 0;   // the degree of the formal octave; 0: the scale's last degree
    std::vector<int> keys;   // m entries, -1 unmapped
};

struct scala_error_t {
    int line = 0;  // 1-based; 0 when the text ends too early
    std::string reason;
};

// The text of the twelve-tone scale and of the mapping used when a file of the other kind is
// missing: degree 0 on note 60, note 60 at 261.62556530059874 Hz, every key mapped.
scala_scale_t scala_scale_equal_12();
scala_mapping_t scala_mapping_default();

bool scala_parse_scl(std::string_view text, scala_scale_t& out, scala_error_t& error);
bool scala_parse_kbm(std::string_view text, scala_mapping_t& out, scala_error_t& error);

// Frequencies in Hz of the 128 notes: the scale laid out by the mapping so that the reference
// note sounds at the reference frequency. Keys the mapping leaves unmapped are interpolated
// in log frequency between the nearest mapped keys; with a mapped key on one side only, they
// take its frequency. `retuned[n]` is false for notes outside first..last. Fails when the
// reference key is unmapped or a frequency is not finite.
bool scala_frequencies(const scala_scale_t& scale, const scala_mapping_t& mapping, double hz[128], bool retuned[128]);

// The table of those frequencies: p = 12 log2(f) - 36.376316 in single precision, clamped to
// 1..127 (NaN to 1); notes outside first..last keep their identity entry.
bool scala_tuning_table(const scala_scale_t& scale, const scala_mapping_t& mapping, tuning_table_t& table);
