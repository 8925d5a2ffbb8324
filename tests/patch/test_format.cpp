// Display texts of parameter values: the ends, the middle and the telling points of every
// formatter, and the value-source menu labels.
#include <gtest/gtest.h>

#include "patch/metapatch_format.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Formats one value into a string. The defaults, no patch and all-zero coordinates, suit types
// whose text depends on the value alone; a type that reads other parameters needs both passed in.
std::string text_of(const metapatch_type_t& type, unsigned char v, const unsigned char* patch = nullptr,
                    metapatch_param_coords_t coords = {0, 0, 0}) {
    char out[128];
    EXPECT_NE(type.format, nullptr) << type.id;
    // gtest's ASSERT macros work only in functions returning void, so a missing formatter is
    // recorded by the EXPECT above and this return keeps the null pointer from being called.
    if (type.format == nullptr) return {};
    const int n = type.format(out, sizeof out, v, coords, patch);
    // The formatter returns the full length of its text, so a text too long for the buffer would
    // give a number larger than strlen and fail here.
    EXPECT_EQ(n, int(std::strlen(out))) << type.id;
    return out;
}

struct Case {
    const metapatch_type_t* type;
    unsigned char value;
    const char* text;
};

}  // namespace

// The percentage rows fit v / 128 with 127 pinned to the end of the range: 126 gives 98.4, shown
// as "98%", yet 127 reads "100%" and not 99. Bidirectional types are centred on 64, so 96 is (96 -
// 64) / 64 = 50%. Semitones are plainly v - 64 with no pinning, which is why 127 is "63 st". Delay
// times divide by 127 instead: value 1 is 1000 / 127 = 7.87 ms. The cutoff moves one semitone per
// value, from 660 Hz at 69 to 660 * 2^(58/12), about 18.82 kHz, at 127.
TEST(ValueFormat, TextsByType) {
    // Neighbouring values mark where a text changes form. Delay 12 and 13 lie on either side of
    // 100 ms, where the decimals go; glide 98 and 99 on either side of one second, where the unit
    // changes. Cell states 0 to 31 name a cell, and from 32 on the seed is v - 32, so 127 gives
    // 95. Counter steps have a floor of 2, so 0 reads "2" while 3 reads "3". Halves round to even:
    // arpeggiator offset 68 is -8 + 68 / 8 = 0.5, shown as "0", and waveform 100 is a 12.5% blend,
    // shown as 88/12.
    const Case cases[] = {
        {&metapatch_type_default, 0, "0%"},
        {&metapatch_type_default, 64, "50%"},
        {&metapatch_type_default, 126, "98%"},
        {&metapatch_type_default, 127, "100%"},
        {&metapatch_type_volume, 127, "100%"},
        {&metapatch_type_macro, 32, "25%"},
        {&metapatch_type_fx_dry_wet, 96, "75%"},
        {&metapatch_type_arpeggiator_swing, 64, "50%"},
        {&metapatch_type_compressor_makeup_gain, 0, "0%"},
        {&metapatch_type_25percent, 64, "12%"},  // 12.5 rounds to even
        {&metapatch_type_25percent, 127, "25%"},
        {&metapatch_type_gain, 1, "3%"},
        {&metapatch_type_gain, 64, "200%"},
        {&metapatch_type_gain, 127, "400%"},
        {&metapatch_type_arpeggiator_gate, 32, "50%"},
        {&metapatch_type_arpeggiator_gate, 127, "200%"},
        {&metapatch_type_bidirectional, 0, "-100%"},
        {&metapatch_type_bidirectional, 64, "0%"},
        {&metapatch_type_keyfollow, 96, "50%"},
        {&metapatch_type_mapping_amount, 127, "100%"},
        {&metapatch_type_envelope_shape, 32, "-50%"},
        {&metapatch_type_curve_amount, 64, "0%"},
        {&metapatch_type_booster_amount, 127, "100%"},
        {&metapatch_type_pan, 0, "L 100%"},
        {&metapatch_type_pan, 64, "Center"},
        {&metapatch_type_pan, 96, "R 50%"},
        {&metapatch_type_pan, 127, "R 100%"},
        {&metapatch_type_pitch_semitone, 0, "-64 st"},
        {&metapatch_type_pitch_semitone, 64, "0 st"},
        {&metapatch_type_pitch_semitone, 127, "63 st"},
        {&metapatch_type_pitch_fine, 0, "-100 cents"},
        {&metapatch_type_pitch_fine, 64, "0 cents"},
        {&metapatch_type_pitch_fine, 127, "100 cents"},
        {&metapatch_type_pitch_octave, 0, "-12.0 st"},
        {&metapatch_type_pitch_octave, 64, "0.0 st"},
        {&metapatch_type_pitch_octave, 127, "12.0 st"},
        {&metapatch_type_vemor_x3_detune, 0, "-50 cents"},
        {&metapatch_type_vemor_x3_detune, 127, "50 cents"},
        {&metapatch_type_counter_steps, 0, "2"},
        {&metapatch_type_counter_steps, 3, "3"},
        {&metapatch_type_counter_steps, 127, "127"},
        {&metapatch_type_fm_operator_scale, 0, "1"},
        {&metapatch_type_fm_operator_scale, 64, "50"},  // 50.5 rounds to even
        {&metapatch_type_fm_operator_scale, 127, "100"},
        {&metapatch_type_tonewheel_organ_drawbar, 64, "4.0"},
        {&metapatch_type_tonewheel_organ_drawbar, 127, "8.0"},
        {&metapatch_type_cellular_automaton_cell, 64, "16"},
        {&metapatch_type_cellular_automaton_cell, 127, "31"},
        {&metapatch_type_bitcrusher_depth, 0, "16.00 bits"},
        {&metapatch_type_bitcrusher_depth, 64, "8.50 bits"},
        {&metapatch_type_bitcrusher_depth, 126, "1.23 bit"},
        {&metapatch_type_bitcrusher_depth, 127, "1.00 bit"},
        {&metapatch_type_bitcrusher_reduction, 0, "1.00x"},
        {&metapatch_type_bitcrusher_reduction, 64, "24.50x"},
        {&metapatch_type_bitcrusher_reduction, 127, "48.00x"},
        {&metapatch_type_filter_cutoff, 0, "12.26 Hz"},
        {&metapatch_type_filter_cutoff, 69, "660.00 Hz"},
        {&metapatch_type_filter_cutoff, 127, "18.82 kHz"},
        {&metapatch_type_envelope_time, 0, "0 ms"},
        {&metapatch_type_envelope_time, 127, "8.000 s"},
        {&metapatch_type_slow_envelope_time, 0, "16 ms"},
        {&metapatch_type_slow_envelope_time, 127, "64.000 s"},
        {&metapatch_type_lfo_fade, 64, "Fade-in 0 ms"},
        {&metapatch_type_lfo_fade, 127, "Fade-in 8.000 s"},
        {&metapatch_type_lfo_fade, 0, "Fade-out 8.000 s"},
        {&metapatch_type_delay_time, 0, "0.00 ms"},
        {&metapatch_type_delay_time, 1, "7.87 ms"},
        {&metapatch_type_delay_time, 12, "94.5 ms"},
        {&metapatch_type_delay_time, 13, "102 ms"},
        {&metapatch_type_delay_time, 64, "504 ms"},
        {&metapatch_type_chorus_time, 40, "8.35 ms"},
        {&metapatch_type_chorus_time, 127, "26.5 ms"},
        {&metapatch_type_pitch_shifter_time, 0, "20 ms"},
        {&metapatch_type_pitch_shifter_time, 64, "514 ms"},
        {&metapatch_type_glide_time, 0, "0 ms"},
        {&metapatch_type_glide_time, 32, "101 ms"},
        {&metapatch_type_glide_time, 64, "254 ms"},
        {&metapatch_type_glide_time, 98, "890 ms"},
        {&metapatch_type_glide_time, 99, "1.031 s"},
        {&metapatch_type_glide_time, 127, "5.000 s"},
        {&metapatch_type_lfo_rate, 0, "0.07 Hz"},
        {&metapatch_type_slow_lfo_period, 127, "Every day"},
        {&metapatch_type_slow_lfo_period, 0, "Every second"},
        {&metapatch_type_compressor_ratio, 0, "1:1"},
        {&metapatch_type_compressor_ratio, 32, "1.50:1"},
        {&metapatch_type_compressor_ratio, 96, "5.00:1"},
        {&metapatch_type_compressor_ratio, 112, "34:1"},  // 34.5 rounds to even
        {&metapatch_type_compressor_ratio, 127, "inf:1"},
        {&metapatch_type_compressor_threshold, 0, "-inf dB"},
        {&metapatch_type_compressor_threshold, 64, "-15 dB"},
        {&metapatch_type_compressor_threshold, 96, "-3.75 dB"},
        {&metapatch_type_compressor_threshold, 127, "0 dB"},
        {&metapatch_type_compressor_knee_width, 64, "4.5 dB"},
        {&metapatch_type_compressor_knee_width, 127, "18.0 dB"},
        {&metapatch_type_noise_gate_hysteresis, 64, "6.0 dB"},
        {&metapatch_type_noise_gate_hysteresis, 127, "24.0 dB"},
        {&metapatch_type_compressor_attack_time, 0, "0.00 ms"},
        {&metapatch_type_compressor_attack_time, 64, "5.50 ms"},
        {&metapatch_type_compressor_attack_time, 127, "1.0 s"},
        {&metapatch_type_compressor_release_time, 0, "1.00 ms"},
        {&metapatch_type_compressor_release_time, 64, "550 ms"},
        {&metapatch_type_compressor_release_time, 127, "3.0 s"},
        {&metapatch_type_noise_gate_attack_time, 0, "0.10 ms"},
        {&metapatch_type_noise_gate_attack_time, 127, "150 ms"},
        {&metapatch_type_noise_gate_hold_time, 0, "1.00 ms"},
        {&metapatch_type_noise_gate_hold_time, 127, "1.0 s"},
        {&metapatch_type_noise_gate_release_time, 0, "0.10 ms"},
        {&metapatch_type_noise_gate_release_time, 64, "52.5 ms"},
        {&metapatch_type_noise_gate_release_time, 127, "1.0 s"},
        {&metapatch_type_logistic_map_r, 0, "2.00000"},
        {&metapatch_type_logistic_map_r, 16, "2.50000"},
        {&metapatch_type_logistic_map_r, 127, "3.99990"},
        {&metapatch_type_tent_map_mu, 0, "1.000"},
        {&metapatch_type_tent_map_mu, 64, "1.414"},
        {&metapatch_type_tent_map_mu, 127, "1.999"},
        {&metapatch_type_chaotic_map_equation, 0, "Duffing (b=0.00)"},
        {&metapatch_type_chaotic_map_equation, 38, "Duff./Ggbr. 52/48"},
        {&metapatch_type_chaotic_map_equation, 51, "Gingerbreadman"},
        {&metapatch_type_chaotic_map_equation, 76, "Bernoulli"},
        {&metapatch_type_chaotic_map_equation, 127, "Henon (a=1.40)"},
        {&metapatch_type_cellular_automaton_rule, 0, "0"},
        {&metapatch_type_cellular_automaton_rule, 64, "58"},
        {&metapatch_type_cellular_automaton_rule, 127, "232"},
        {&metapatch_type_cellular_automaton_initial_state, 0, "Cell 0 only"},
        {&metapatch_type_cellular_automaton_initial_state, 31, "Cell 31 only"},
        {&metapatch_type_cellular_automaton_initial_state, 32, "Random (seed 0)"},
        {&metapatch_type_cellular_automaton_initial_state, 127, "Random (seed 95)"},
        {&metapatch_type_euclidean_sequencer_steps, 0, "2"},
        {&metapatch_type_euclidean_sequencer_steps, 64, "33"},
        {&metapatch_type_euclidean_sequencer_steps, 127, "64"},
        {&metapatch_type_hexadecimal_sequencer_digit, 0, "0x0"},
        {&metapatch_type_hexadecimal_sequencer_digit, 80, "0xA"},
        {&metapatch_type_hexadecimal_sequencer_digit, 127, "0xF"},
        {&metapatch_type_bouncing_ball_initial_height, 0, "Current"},
        {&metapatch_type_bouncing_ball_initial_height, 64, "50%"},
        {&metapatch_type_bouncing_ball_initial_height, 127, "100%"},
        {&metapatch_type_bus_balance, 0, "Main 100 / 0 Aux"},
        {&metapatch_type_bus_balance, 64, "Main 100 / 100 Aux"},
        {&metapatch_type_bus_balance, 96, "Main 50 / 100 Aux"},
        {&metapatch_type_bus_balance, 127, "Main 0 / 100 Aux"},
        {&metapatch_type_arpeggiator_offset, 0, "-8"},
        {&metapatch_type_arpeggiator_offset, 68, "0"},
        {&metapatch_type_arpeggiator_offset, 72, "1"},
        {&metapatch_type_arpeggiator_offset, 127, "8"},
        {&metapatch_type_vemor_wtbl_wavetable, 0, "01. Male"},
        {&metapatch_type_vemor_wtbl_wavetable, 64, "10. Vibes"},
        {&metapatch_type_vemor_wtbl_wavetable, 127, "20. Bell"},
        {&metapatch_type_va_waveform, 0, "Sine"},
        {&metapatch_type_va_waveform, 16, "Sine/Tri. 50/50"},
        {&metapatch_type_va_waveform, 32, "Tri."},
        {&metapatch_type_va_waveform, 64, "Saw"},
        {&metapatch_type_va_waveform, 96, "Sqr."},
        {&metapatch_type_va_waveform, 100, "Sqr./Pulse 88/12"},
        {&metapatch_type_va_waveform, 127, "Pulse"},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one change to a shared formatter
    // shows all the rows it affects. The value is cast to int because an unsigned char would print
    // as a character.
    for (const Case& c : cases) EXPECT_EQ(text_of(*c.type, c.value), c.text) << c.type->id << " " << int(c.value);
}

TEST(ValueFormat, EveryFormatterHandlesEveryByte) {
    // Bytes above 127 come only from faulty callers; they must read as the end of the range.
    unsigned char patch[PATCH_SIZE] = {};
    for (const metapatch_type_t* t : metapatch_types) {
        // A type may come without a formatter; such types are passed over here, whereas text_of
        // reports them as a failure.
        if (t->format == nullptr) continue;
        // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0
        // and the loop would not end.
        for (unsigned v = 0; v < 256; ++v) {
            char out[128];
            // The coordinates are section 3, slot 0, parameter 3 in a zeroed patch, so formatters
            // that look up other parameters find zeros there.
            const int n = t->format(out, sizeof out, (unsigned char)v, {3, 0, 3}, patch);
            ASSERT_GT(n, 0) << t->id << " " << v;
            // The returned length excludes the terminator, so 127 is the longest text that fits
            // the 128 bytes.
            ASSERT_LT(n, int(sizeof out)) << t->id << " " << v;
            if (v > 127) {
                char top[128];
                // The text for 127 is made afresh with the same patch and coordinates, so the
                // out-of-range byte is the one difference between the two calls.
                t->format(top, sizeof top, 127, {3, 0, 3}, patch);
                EXPECT_STREQ(out, top) << t->id << " " << v;
            }
        }
        // A short buffer is never overrun and the full length is still reported.
        char tiny[4] = {'x', 'x', 'x', 'x'};
        // The formatter is told of 3 bytes although there are 4: two characters and the terminator
        // may be written, and the last 'x' is a guard. The array starts without a terminator, so
        // strlen below also relies on the formatter writing one. For "100%" the buffer would hold
        // "10" while the result is 4.
        const int n = t->format(tiny, 3, 127, {3, 0, 3}, patch);
        EXPECT_LT(std::strlen(tiny), 3u);
        EXPECT_EQ(tiny[3], 'x');
        EXPECT_GE(n, int(std::strlen(tiny)));
    }
}

TEST(ValueFormat, RatesRiseToTheEndOfTheirTables) {
    // The LFO rate climbs to about 150 Hz at the top; its interpolation must not overflow.
    const float top = std::strtof(text_of(metapatch_type_lfo_rate, 127).c_str(), nullptr);
    EXPECT_GT(top, 148.0f);
    EXPECT_LE(top, 150.0f);
    float previous = 0.0f;
    // The factor 516.0236 times 127 is about 65535, the largest 16-bit value, so the sweep runs
    // right to the end of the rate table. Equal neighbours are allowed; a drop would point to a
    // wrong row or an overflow in the interpolation. The chorus factor reaches only about 45874,
    // and so a much lower top rate.
    for (unsigned v = 0; v <= 127; ++v) {
        const float hz = metapatch_format_rate_hz(v, 516.0236f);
        EXPECT_GE(hz, previous) << v;
        previous = hz;
    }
    const std::string mid = text_of(metapatch_type_lfo_rate, 64);
    const float hz = std::strtof(mid.c_str(), nullptr);
    // The tolerance accepts 3.05 to 3.35 Hz, enough for the rounding of the text but not for a
    // shift in the curve.
    EXPECT_NEAR(hz, 3.2f, 0.15f) << mid;
    // The chorus rate shares the table over a narrower span.
    EXPECT_LT(metapatch_format_rate_hz(127, 361.21652f), 20.0f);
}

TEST(ValueFormat, EnvelopeTimesFollowTheStageTable) {
    // Mid-range envelope times sit between the table's telling durations.
    EXPECT_NEAR(metapatch_format_envelope_seconds(128.0f, 0.001f), 0.5072f, 0.001f);
    // The first argument is a position on a scale from 0 to 256, not a parameter value: 64 here is
    // a quarter of the way, while the parameter value 64 lies near the middle.
    EXPECT_NEAR(metapatch_format_envelope_seconds(64.0f, 0.001f), 0.0607f, 0.0005f);
    float previous = 0.0f;
    for (unsigned v = 0; v <= 127; ++v) {
        // The factor 2.015748 spreads the values 0 to 127 over positions 0 to 256. The comparison
        // is strict and starts from 0, so value 0 must already give a time above zero, even though
        // the type's text for it is "0 ms".
        const float t = metapatch_format_envelope_seconds(float(v) * 2.015748f, 0.001f);
        EXPECT_GT(t, previous) << v;
        previous = t;
    }
    const std::string mid = text_of(metapatch_type_envelope_time, 64);
    // The unit is checked before the number is used, since a text in seconds would make the bounds
    // below meaningless.
    EXPECT_NE(mid.find(" ms"), std::string::npos) << mid;
    const float ms = std::strtof(mid.c_str(), nullptr);
    // Value 64 lands at position 64 * 2.015748 = 129.01, a little beyond position 128, whose time
    // is 507.2 ms. The text must therefore read above 507 but stay near it.
    EXPECT_GT(ms, 507.0f) << mid;  // just past the 507 ms row
    EXPECT_LT(ms, 540.0f) << mid;
}

// The text is a share of the step count, which is another parameter of the same slot. The
// formatter has to find that count through the patch and the coordinates it is given.
TEST(ValueFormat, EuclideanProportionReadsTheStepsOfItsSlot) {
    unsigned char patch[PATCH_SIZE] = {};
    const unsigned slot = 4;
    // Parameter 2 of the slot is the step count, with 127 meaning 64 steps as in the table of
    // texts. Slot 4 is used so that the slot coordinate matters: the other slots hold 0, which
    // means 2 steps.
    patch[PATCH_MOD_OFFSET + slot * PATCH_MOD_STRIDE + 2] = 127;  // 64 steps
    const metapatch_param_coords_t at{PATCH_SECTION_MOD, (unsigned char)slot, 3};
    // Value 64 is half of the range, so it gives 32 of 64 steps, and 127 gives all 64. With 2
    // steps the same value 64 gives 1.
    EXPECT_EQ(text_of(metapatch_type_euclidean_sequencer_proportion, 64, patch, at), "32");
    EXPECT_EQ(text_of(metapatch_type_euclidean_sequencer_proportion, 127, patch, at), "64");
    patch[PATCH_MOD_OFFSET + slot * PATCH_MOD_STRIDE + 2] = 0;  // 2 steps
    EXPECT_EQ(text_of(metapatch_type_euclidean_sequencer_proportion, 64, patch, at), "1");
    // Without a patch, or with coordinates outside it, the count falls back to 2 steps.
    EXPECT_EQ(text_of(metapatch_type_euclidean_sequencer_proportion, 127, nullptr, at), "2");
    // Section 9 and slot 200 must be rejected before they are turned into an offset, because that
    // offset would lie outside the patch array.
    EXPECT_EQ(text_of(metapatch_type_euclidean_sequencer_proportion, 127, patch, {9, 200, 3}), "2");
}

TEST(ValueFormat, ValueSourceLabels) {
    unsigned char patch[PATCH_SIZE] = {};
    // Asks for the menu entry of one source. The entry starts as visible and under its own name,
    // with the other fields zero, so the formatter needs to touch only what differs. The patch is
    // captured by reference, so each call sees the bytes as the test has just set them.
    auto label = [&](unsigned char v) {
        metapatch_type_ordinal_value_format_data_t d{};
        d.use_value_name = 1;
        d.visible = 1;
        metapatch_type_value_source.label_format(d, v, &metapatch_type_value_source, patch);
        return d;
    };
    unsigned char* mod = patch + PATCH_MOD_OFFSET;
    // Sources that are no modulator output keep their own name.
    metapatch_type_ordinal_value_format_data_t d = label(2);
    // Source 2 is Control A, as the details further down show; the formatter leaves both starting
    // values alone.
    EXPECT_EQ(d.visible, 1);
    EXPECT_EQ(d.use_value_name, 1);
    // The output of an empty modulator is not offered.
    EXPECT_EQ(label(12).visible, 0);
    // Sources from 12 on are modulator outputs in slot order: 12 is slot 0, 14 is slot 2 and 27 is
    // slot 15. Filling slot 0 thus makes source 12 appear, now under a label built from the slot
    // number and the module's name.
    mod[0] = METAPATCH_MOD_LFO_SIMPLE;
    d = label(12);
    EXPECT_EQ(d.visible, 1);
    EXPECT_EQ(d.use_value_name, 0);
    EXPECT_STREQ(d.label, "MOD1 (Simple LFO)");
    EXPECT_STREQ(d.detail, "");
    // Details name what the modulator follows.
    unsigned char* m3 = mod + 2 * PATCH_MOD_STRIDE;
    // From here on the same slot is given one type after another without being cleared. Which byte
    // supplies the detail depends on the type, so bytes left over from an earlier type must not
    // show up in the text.
    m3[0] = METAPATCH_MOD_LFO;
    m3[2] = 3;
    EXPECT_STREQ(label(14).detail, "Note played");
    // Not every setting of this byte yields a detail: 3 names the played note, 5 leaves the text
    // empty.
    m3[2] = 5;
    EXPECT_STREQ(label(14).detail, "");
    // The type is changed first and then its source byte. Byte 2 still holds 5 from the LFO, which
    // this type's detail ignores.
    m3[0] = METAPATCH_MOD_XFORM;
    m3[1] = 2;
    EXPECT_STREQ(label(14).label, "MOD3 (Xform)");
    EXPECT_STREQ(label(14).detail, "Using Control A");
    // The source is now 3 in byte 1, and the wording changes with the type: "On" here, "Using" for
    // the one before.
    m3[0] = METAPATCH_MOD_COUNT;
    m3[1] = 3;
    EXPECT_STREQ(label(14).detail, "On Note played");
    m3[0] = METAPATCH_MOD_LERP;
    m3[1] = 2;
    // This type follows two sources, in bytes 1 and 2, and joins their names with "<>". Source 47
    // is the one named "0".
    m3[2] = 47;
    EXPECT_STREQ(label(14).detail, "Control A <> 0");
    // Byte 2 still holds the valid source 47, yet a first source of 50 empties the whole detail
    // instead of leaving half of it.
    m3[1] = 50;
    EXPECT_STREQ(label(14).detail, "");
    m3[0] = METAPATCH_MOD_MORPH;
    // The source is in byte 3 for this type. Bytes 1 and 2 still hold 50 and 47, so a formatter
    // reading either of them would not produce "Random".
    m3[3] = 46;
    EXPECT_STREQ(label(14).detail, "Using Random");
    // An invalid modulator type hides its output too.
    mod[15 * PATCH_MOD_STRIDE] = 48;
    EXPECT_EQ(label(27).visible, 0);
}
