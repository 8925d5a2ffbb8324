// A voice manager bound to a MIDI mapping, its callbacks recorded as text, and helpers to
// feed it bytes and blocks.
#pragma once

#include "engine/synth_poly.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Owns a synth_poly and turns its callbacks into lines of text, so a test can compare what the
// engine reported, and in which order, with the one string log_text builds. A test sends MIDI
// through feed, renders into the out buffers with block, and looks at the voices through held and
// voice_of. The rig never clears the log itself, so entries pile up over successive calls.
struct PolyRig {
    // Declared before poly because members are initialised in this order and the engine's
    // constructor takes the mapping.
    synth_mapping_t mapping = synth_mapping_default();
    // The engine is a large object: it lives on the heap as it does in the processor.
    std::unique_ptr<synth_poly> poly = std::make_unique<synth_poly>(mapping);
    std::vector<std::string> log;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float out_left[SYNTH_BLOCK_SIZE] = {}, out_right[SYNTH_BLOCK_SIZE] = {};
    unsigned char patch[960] = {};

    // The callbacks capture this, so the rig must stay at one address; declaring these also
    // suppresses the implicit moves.
    PolyRig(const PolyRig&) = delete;
    PolyRig& operator=(const PolyRig&) = delete;
    PolyRig() {
        synth_poly& p = *poly;
        p.on_program_change = [this](unsigned long long program) { log.push_back("prog " + std::to_string(program)); };
        p.on_polyphonic_change = [this](bool on) { log.push_back(std::string("poly ") + (on ? "1" : "0")); };
        p.on_mpe_change = [this](bool on) { log.push_back(std::string("mpe ") + (on ? "1" : "0")); };
        // Logs the first three bytes and bytes 381 to 383, so data must hold at least 384.
        p.on_tuning_dump = [this](unsigned long long program, const char* name, const unsigned char* data) {
            log.push_back("dump " + std::to_string(program) + " '" + name + "' " + hex(data, 3) + " .. " +
                          hex(data + 381, 3));
        };
        p.on_tuning_note_change = [this](unsigned long long program, const unsigned char* data,
                                         unsigned long long length) {
            // Shows at most 16 bytes; with length 0, data is not read.
            log.push_back("notes " + std::to_string(program) + " len " + std::to_string(length) +
                          (length ? ": " + hex(data, length < 16 ? size_t(length) : 16) : std::string()));
        };
    }

    static std::string hex(const unsigned char* data, size_t n) {
        std::string s;
        char b[4];
        for (size_t i = 0; i < n; ++i) {
            // Four chars fit the longest piece, a space, two digits and the terminator.
            std::snprintf(b, sizeof b, i ? " %02x" : "%02x", data[i]);
            s += b;
        }
        return s;
    }

    void feed(std::initializer_list<int> bytes, unsigned time = 0) {
        std::vector<unsigned char> v;
        for (int b : bytes) v.push_back((unsigned char)b);
        feed(v, time);
    }
    void feed(const std::vector<unsigned char>& bytes, unsigned time = 0) {
        poly->process_midi(bytes.data(), bytes.size(), time);
    }
    // The unsigned time drops the fraction: 10.75 is passed as 10 and as 10.75.
    void block(double time_ms, const double* song_position = nullptr) {
        poly->process(patch, unsigned(time_ms), time_ms, song_position, in_left, in_right, out_left, out_right);
    }

    // Notes held on any voice, sorted.
    std::vector<int> held() const {
        std::vector<int> notes;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
            const synth_input_t& in = poly->input(v);
            // A note held on two voices is listed twice.
            notes.insert(notes.end(), in.held.notes, in.held.notes + in.held.count);
        }
        std::sort(notes.begin(), notes.end());
        return notes;
    }
    // The voice whose assigned note is `note`, or -1.
    int voice_of(int note) const {
        // If several voices match, the lowest index wins.
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v)
            if (poly->voice_note(v) == note) return int(v);
        return -1;
    }
    std::string log_text() const {
        std::string s;
        for (const std::string& e : log) s += (s.empty() ? "" : "; ") + e;
        return s;
    }
};
