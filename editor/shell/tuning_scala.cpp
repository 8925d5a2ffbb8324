/*
 * Reads scale and mapping texts and works out a pitch for each of the 128 notes. The two parsers
 * share line_reader and produce a scale in cents and a mapping of keys; note_cents joins them,
 * going from note to key to degree to cents. scala_frequencies anchors those cents to the
 * reference note's frequency, and scala_tuning_table turns the result into table pitches. Failures
 * return false, and the parsers also report a line, or 0 when no line is to blame. The caller's
 * scale, mapping or table is replaced on success and otherwise left alone.
 */
#include "editor/shell/tuning_scala.h"

#include "editor/shell/tuning_definition.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

// Degrees and keys past the scale run into later periods; this bound only keeps the integer
// arithmetic far from overflow.
constexpr long long kMaxDegree = 1 << 20;
// About 83 octaves either way: far beyond any audible interval, and 2^(c/1200) stays finite.
constexpr double kMaxCents = 100000.0;

// Walks a text it does not own, so the text must outlive the reader and the lines it hands out.
// `number` counts from 1 and includes comments and blank lines, so that an error's line matches
// the file.
struct line_reader {
    std::string_view text;
    size_t pos = 0;
    int number = 0;

    explicit line_reader(std::string_view t) : text(t) {
        // A UTF-8 byte order mark left in place would hide a '!' or a digit at the start of the
        // first line.
        if (text.size() >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
            (unsigned char)text[2] == 0xBF)
            text.remove_prefix(3);
    }

    // The next line without its line end, trimmed of spaces and tabs; false at the end.
    bool next(std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        return true;
    }

    // The next line that is neither a comment nor, when `skip_blank`, empty.
    bool next_content(std::string_view& line, bool skip_blank) {
        while (next(line)) {
            if (!line.empty() && line.front() == '!') continue;
            if (skip_blank && line.empty()) continue;
            return true;
        }
        return false;
    }
};

std::string_view first_token(std::string_view line) {
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    return line.substr(0, end);
}

template <typename T>
bool parse_whole(std::string_view s, T& value) {
    // from_chars takes no leading '+', so it is removed here. The r.ptr test below refuses
    // leftovers, as in "12abc".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_double(std::string_view s, double& value) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // The fixed format leaves an exponent unread, so "1e3" is refused; isfinite refuses "inf" and
    // "nan", which from_chars accepts.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(value);
}

bool fail(scala_error_t& error, int line, const char* reason) {
    error.line = line;
    error.reason = reason;
    return false;
}

// One pitch line's value in cents.
bool parse_pitch(std::string_view token, double& cents, const char*& reason) {
    // The dot alone decides: "701.955" is cents, while "3/2" and "2" are ratios, the latter
    // meaning 2/1 or 1200 cents. Negative cents pass, but a minus sign in a ratio fails because
    // its terms are unsigned.
    if (token.find('.') != std::string_view::npos) {
        if (!parse_double(token, cents)) {
            reason = "the pitch in cents is not a number";
            return false;
        }
        if (!(std::fabs(cents) <= kMaxCents)) {
            reason = "the pitch in cents is out of range";
            return false;
        }
        return true;
    }
    uint64_t p = 0, q = 1;
    const size_t slash = token.find('/');
    const bool ok = slash == std::string_view::npos
                        ? parse_whole(token, p)
                        : parse_whole(token.substr(0, slash), p) && parse_whole(token.substr(slash + 1), q);
    if (!ok) {
        reason = "the pitch is neither cents nor a ratio";
        return false;
    }
    if (q == 0) {
        reason = "the ratio has a zero denominator";
        return false;
    }
    if (p == 0) {
        reason = "the ratio is zero";
        return false;
    }
    // 3/2 gives 1200 * (1.58496 - 1) = 701.955. Both terms must be nonzero by now, as log2(0) is
    // minus infinity.
    cents = 1200.0 * (std::log2((double)p) - std::log2((double)q));
    return true;
}

bool parse_scl(std::string_view text, scala_scale_t& out, scala_error_t& error) {
    line_reader lines(text);
    std::string_view line;
    // The description may be blank, so a blank line is accepted here; skipping it would take the
    // note count for the description.
    if (!lines.next_content(line, false)) return fail(error, 0, "the description line is missing");
    out.description.assign(line.data(), line.size());

    if (!lines.next_content(line, true)) return fail(error, 0, "the note count is missing");
    long long count = 0;
    if (!parse_whole(first_token(line), count)) return fail(error, lines.number, "the note count is not a whole number");
    if (count < 1) return fail(error, lines.number, "the note count is below 1");
    // Checked before the reserve below, so a number in the file cannot demand a huge allocation.
    if (count > (long long)SCALA_MAX_NOTES) return fail(error, lines.number, "the scale has more than 1024 notes");

    out.cents.clear();
    out.cents.reserve((size_t)count);
    for (long long i = 0; i < count; ++i) {
        if (!lines.next_content(line, true)) return fail(error, 0, "the file has fewer pitches than its note count");
        double cents = 0.0;
        const char* reason = "";
        if (!parse_pitch(first_token(line), cents, reason)) return fail(error, lines.number, reason);
        out.cents.push_back(cents);
    }
    return true;
}

bool parse_int_field(line_reader& lines, std::string_view& line, int lo, long long hi, int& value,
                     scala_error_t& error, const char* missing, const char* bad) {
    if (!lines.next_content(line, true)) return fail(error, 0, missing);
    long long v = 0;
    if (!parse_whole(first_token(line), v) || v < lo || v > hi) return fail(error, lines.number, bad);
    value = (int)v;
    return true;
}

bool parse_kbm(std::string_view text, scala_mapping_t& out, scala_error_t& error) {
    line_reader lines(text);
    std::string_view line;
    scala_mapping_t m;
    // The || chain reads the fields in file order and stops at the first failure. A first note
    // above the last note is accepted, and such a mapping retunes nothing.
    if (!parse_int_field(lines, line, 0, (long long)SCALA_MAX_KEYS, m.size, error, "the map size is missing",
                         "the map size is not a whole number from 0 to 1024") ||
        !parse_int_field(lines, line, 0, 127, m.first_note, error, "the first note is missing",
                         "the first note is not a note from 0 to 127") ||
        !parse_int_field(lines, line, 0, 127, m.last_note, error, "the last note is missing",
                         "the last note is not a note from 0 to 127") ||
        !parse_int_field(lines, line, 0, 127, m.middle_note, error, "the middle note is missing",
                         "the middle note is not a note from 0 to 127") ||
        !parse_int_field(lines, line, 0, 127, m.reference_note, error, "the reference note is missing",
                         "the reference note is not a note from 0 to 127"))
        return false;
    if (!lines.next_content(line, true)) return fail(error, 0, "the reference frequency is missing");
    if (!parse_double(first_token(line), m.reference_hz) || !(m.reference_hz > 0.0))
        return fail(error, lines.number, "the reference frequency is not a finite positive number");
    if (!parse_int_field(lines, line, 0, kMaxDegree, m.octave_degree, error, "the formal octave degree is missing",
                         "the formal octave degree is not a whole number of 0 or more"))
        return false;

    m.keys.assign((size_t)m.size, -1);
    for (int i = 0; i < m.size; ++i) {
        if (!lines.next_content(line, true)) break;  // keys left out at the end are unmapped
        const std::string_view token = first_token(line);
        if (token == "x" || token == "X") continue;
        long long k = 0;
        if (!parse_whole(token, k) || k < 0 || k > kMaxDegree)
            return fail(error, lines.number, "the key is neither a degree of 0 or more nor x");
        m.keys[(size_t)i] = (int)k;
    }
    out = std::move(m);
    return true;
}

// Rounds down where C++ division rounds toward zero: -1 / 12 is 0, but note 59 lies in the period
// below note 60 and needs -1.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Cents of a note under the mapping, false when its key is unmapped.
bool note_cents(const scala_scale_t& scale, const scala_mapping_t& mapping, int note, double& cents) {
    const long long d = (long long)note - mapping.middle_note;
    if (mapping.size == 0) {
        cents = scale.degree_cents(d);
        return true;
    }
    const long long m = mapping.size;
    // With size 7 and middle note 60, note 58 has d = -2: floor_div gives -1, so idx is -2 + 7 =
    // 5, and the note is shifted one octave degree down.
    const long long idx = d - floor_div(d, m) * m;
    const int key = mapping.keys[(size_t)idx];
    if (key < 0) return false;
    // An octave degree of 0 stands for the scale's own length, so one pass through the keys then
    // spans one full period.
    const long long octave = mapping.octave_degree == 0 ? (long long)scale.cents.size() : mapping.octave_degree;
    cents = scale.degree_cents(key) + (double)floor_div(d, m) * scale.degree_cents(octave);
    return true;
}

}  // namespace

// Extends the scale past its listed steps in both directions. Degree 0 is the start at 0 cents and
// is not stored, so degree 1 sits at cents[0] and the last entry is the period. With 12 equal
// steps, degree 14 is 1200 + 200 = 1400 cents and degree -1 is -1200 + 1100 = -100.
double scala_scale_t::degree_cents(long long k) const {
    const long long n = (long long)cents.size();
    if (n == 0) return 0.0;
    const long long periods = floor_div(k, n);
    const long long within = k - periods * n;
    return (double)periods * cents.back() + (within == 0 ? 0.0 : cents[(size_t)(within - 1)]);
}

scala_scale_t scala_scale_equal_12() {
    scala_scale_t s;
    s.description = "12-tone equal temperament";
    for (int i = 1; i <= 12; ++i) s.cents.push_back(100.0 * i);
    return s;
}

// The frequency is that of note 60 when note 69 is 440 Hz in equal temperament. `keys` stays
// empty, which size 0 allows.
scala_mapping_t scala_mapping_default() {
    scala_mapping_t m;
    m.size = 0;
    m.first_note = 0;
    m.last_note = 127;
    m.middle_note = 60;
    m.reference_note = 60;
    m.reference_hz = 261.62556530059874;
    m.octave_degree = 0;
    return m;
}

bool scala_parse_scl(std::string_view text, scala_scale_t& out, scala_error_t& error) {
    try {
        // parse_scl fills its output as it reads, so a local takes any partial result and `out`
        // changes only after success.
        scala_scale_t s;
        if (!parse_scl(text, s, error)) return false;
        out = std::move(s);
        return true;
    } catch (const std::bad_alloc&) {
        return fail(error, 0, "out of memory");
    }
}

bool scala_parse_kbm(std::string_view text, scala_mapping_t& out, scala_error_t& error) {
    try {
        return parse_kbm(text, out, error);
    } catch (const std::bad_alloc&) {
        return fail(error, 0, "out of memory");
    }
}

bool scala_frequencies(const scala_scale_t& scale, const scala_mapping_t& mapping, double hz[128], bool retuned[128]) {
    if (scale.cents.empty() || (mapping.size > 0 && mapping.keys.size() != (size_t)mapping.size)) return false;
    if (mapping.reference_note < 0 || mapping.reference_note > 127) return false;
    double ref_cents = 0.0;
    // The reference key must be mapped: the other notes are measured from its cents, and the gap
    // filling below relies on at least one mapped note.
    if (!note_cents(scale, mapping, mapping.reference_note, ref_cents)) return false;

    // Log2 of each mapped note's frequency; unmapped notes are filled in below.
    double lf[128];
    bool mapped[128];
    const double ref_log = std::log2(mapping.reference_hz);
    // In log2, cents become a plain sum: 1200 cents above a 440 Hz reference adds 1, which is 880
    // Hz.
    for (int n = 0; n < 128; ++n) {
        double c = 0.0;
        mapped[n] = note_cents(scale, mapping, n, c);
        lf[n] = mapped[n] ? ref_log + (c - ref_cents) / 1200.0 : 0.0;
        if (mapped[n] && !std::isfinite(lf[n])) return false;
    }
    // Unmapped notes are interpolated in log2 between their nearest mapped neighbours, so a lone
    // gap between 200 and 800 Hz gets 400. Beyond the outermost mapped note, that note's frequency
    // is repeated. `mapped` is not updated, so a filled note does not serve as a source for the
    // next one.
    for (int n = 0; n < 128; ++n) {
        if (mapped[n]) continue;
        int below = n - 1, above = n + 1;
        while (below >= 0 && !mapped[below]) --below;
        while (above < 128 && !mapped[above]) ++above;
        if (below >= 0 && above < 128)
            lf[n] = lf[below] + (lf[above] - lf[below]) * (double)(n - below) / (double)(above - below);
        else
            lf[n] = below >= 0 ? lf[below] : lf[above];  // the reference key is mapped: one side has one
    }
    for (int n = 0; n < 128; ++n) {
        hz[n] = std::exp2(lf[n]);
        // The table is formed in single precision: a frequency beyond its range is no result.
        if (!std::isfinite(hz[n]) || !(hz[n] > 0.0) || hz[n] > (double)FLT_MAX) return false;
        // Notes outside the mapping's range still get a frequency; the flag tells
        // scala_tuning_table to pass over them.
        retuned[n] = n >= mapping.first_note && n <= mapping.last_note;
    }
    return true;
}

bool scala_tuning_table(const scala_scale_t& scale, const scala_mapping_t& mapping, tuning_table_t& table) {
    double hz[128];
    bool retuned[128];
    if (!scala_frequencies(scale, mapping, hz, retuned)) return false;
    // Written once nothing more can fail. Notes skipped below keep this identity pitch.
    table = tuning_table_identity();
    for (unsigned n = 0; n < 128; ++n) {
        if (!retuned[n]) continue;
        const float f = (float)hz[n];
        // 12 * log2(440) is about 105.3763, so 440 Hz comes out as pitch 69.
        const float p = 12.0f * std::log2(f) - 36.376316f;
        tuning_table_store_pitch(table, n, p, 1.0f);
    }
    return true;
}
