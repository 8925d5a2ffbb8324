// zorna-render: plays a patch of the factory bank through the engine at 48 kHz and writes the
// result as a 32-bit float stereo WAV file, so that a patch can be listened to and inspected
// (sox, a spectrum view) without a host.
//
//   zorna-render [--patch N] [--notes 60,64,67] [--hold S] [--tail S] [--velocity V] out.wav
//   zorna-render --bank DIR [--notes ...] [--hold S] [--tail S] [--velocity V]
//
// The notes start together at 10 ms, are held for --hold seconds and then released; the file
// goes on for --tail seconds after the release. --bank renders every designed patch of the
// bank into DIR (made if missing), one file a patch named by its number and name, such as
// "007_Wide_Saws.wav": the name's characters other than letters, digits, '-' and '_' become
// '_'.
#include "engine/synth_poly.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;

void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((unsigned char)(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

bool write_wav(const char* path, const std::vector<float>& interleaved) {
    std::vector<unsigned char> out;
    const uint32_t data = (uint32_t)(interleaved.size() * sizeof(float));
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 3);  // IEEE float
    put16(out, 2);
    put32(out, kRate);
    put32(out, kRate * 2 * sizeof(float));
    put16(out, 2 * sizeof(float));
    put16(out, 32);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, data);
    const size_t header = out.size();
    out.resize(header + data);
    std::memcpy(out.data() + header, interleaved.data(), data);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zorna-render [--patch N] [--notes 60,64,67] [--hold S] [--tail S] [--velocity V] out.wav\n"
                 "       zorna-render --bank DIR [--notes 60,64,67] [--hold S] [--tail S] [--velocity V]\n");
    return 2;
}

struct Performance {
    std::vector<unsigned> notes = {60};
    unsigned velocity = 100;
    double hold = 1.0, tail = 1.0;
};

// Plays the notes on the patch through a fresh engine; the interleaved stereo output.
std::vector<float> render(const patch_t& patch, const Performance& perf) {
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    tuning_table_t identity{};
    for (unsigned n = 0; n < 128; ++n) identity.semitones[n] = (uint8_t)n;
    poly->tuning_table = &identity;
    // The master volume a new state starts with, as the plug-in plays it.
    poly->level = 160.0f / 255.0f;
    // The patch's polyphony mode (byte 7 of its general module: 1 polyphonic, 2 one note at
    // a time, 0 the state's choice, polyphonic in a new state), as the plug-in applies it:
    // the arpeggiator and the gliding basses play as they are meant to.
    poly->polyphonic = patch.sections[7] == 2 ? 0 : 1;

    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    static_assert(kRate / 1000 == SYNTH_BLOCK_SIZE, "one block is one millisecond");
    const unsigned on_ms = 10, off_ms = on_ms + (unsigned)(perf.hold * 1000.0),
                   end_ms = off_ms + (unsigned)(perf.tail * 1000.0);
    std::vector<float> out;
    out.reserve((size_t)end_ms * SYNTH_BLOCK_SIZE * 2);
    for (unsigned ms = 0; ms < end_ms; ++ms) {
        for (unsigned n : perf.notes) {
            if (ms == on_ms) {
                const unsigned char on[] = {0x90, (unsigned char)n, (unsigned char)perf.velocity};
                poly->process_midi(on, sizeof on, ms);
            }
            if (ms == off_ms) {
                const unsigned char off[] = {0x80, (unsigned char)n, 0};
                poly->process_midi(off, sizeof off, ms);
            }
        }
        poly->process(patch.sections, ms, (double)ms, nullptr, in_left, in_right, left, right);
        for (size_t i = 0; i < SYNTH_BLOCK_SIZE; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    return out;
}

float peak_of(const std::vector<float>& out) {
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    return peak;
}

// "007_Wide_Saws.wav": the slot number, then the name with every character but letters,
// digits, '-' and '_' replaced, so that the name is safe on every file system and shell.
std::string bank_file_name(size_t slot, const patch_t& patch) {
    char number[8];
    std::snprintf(number, sizeof number, "%03zu_", slot);
    std::string name = number;
    for (size_t i = 0; i < sizeof patch.name && patch.name[i] != '\0'; ++i) {
        const char c = patch.name[i];
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += safe ? c : '_';
    }
    return name + ".wav";
}

int render_bank(const patch_t* bank, const Performance& perf, const char* dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "zorna-render: cannot make %s: %s\n", dir, error.message().c_str());
        return 1;
    }
    unsigned rendered = 0;
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) {
        if (patch_is_empty(bank[i])) continue;
        const std::string file = bank_file_name(i, bank[i]);
        const std::vector<float> out = render(bank[i], perf);
        if (!write_wav((std::filesystem::path(dir) / file).c_str(), out)) {
            std::fprintf(stderr, "zorna-render: cannot write %s/%s\n", dir, file.c_str());
            return 1;
        }
        const float peak = peak_of(out);
        std::printf("%s  peak %.3f%s\n", file.c_str(), (double)peak, peak > 1.0f ? " (over full scale)" : "");
        ++rendered;
    }
    std::printf("rendered %u patches into %s\n", rendered, dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned patch_index = 0;
    Performance perf;
    const char* path = nullptr;
    const char* bank_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--patch" && has_value) patch_index = (unsigned)std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--bank" && has_value) bank_dir = argv[++i];
        else if (a == "--hold" && has_value) perf.hold = std::strtod(argv[++i], nullptr);
        else if (a == "--tail" && has_value) perf.tail = std::strtod(argv[++i], nullptr);
        else if (a == "--velocity" && has_value) perf.velocity = (unsigned)std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--notes" && has_value) {
            perf.notes.clear();
            for (const char* p = argv[++i]; *p != '\0';) {
                char* end = nullptr;
                const unsigned long n = std::strtoul(p, &end, 10);
                if (end == p || n > 127) return usage();
                perf.notes.push_back((unsigned)n);
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a[0] != '-' && path == nullptr) path = argv[i];
        else return usage();
    }
    // One file or the whole bank, never both.
    if ((path == nullptr) == (bank_dir == nullptr) || patch_index >= ZORNA_BANK_SIZE || perf.velocity < 1 ||
        perf.velocity > 127 || !(perf.hold >= 0.0) || !(perf.tail >= 0.0) || perf.hold + perf.tail > 600.0 ||
        perf.notes.empty())
        return usage();

    auto bank = std::make_unique<patch_t[]>(ZORNA_BANK_SIZE);
    factory_bank_copy(bank.get());
    if (bank_dir != nullptr) return render_bank(bank.get(), perf, bank_dir);

    const patch_t& patch = bank[patch_index];
    std::printf("patch %u: \"%.*s\"\n", patch_index, (int)sizeof patch.name, patch.name);
    const std::vector<float> out = render(patch, perf);
    if (!write_wav(path, out)) {
        std::fprintf(stderr, "zorna-render: cannot write %s\n", path);
        return 1;
    }
    const float peak = peak_of(out);
    const double seconds = (double)out.size() / 2.0 / kRate;
    std::printf("%.2f s, peak %.3f%s\n", seconds, (double)peak, peak > 1.0f ? " (over full scale)" : "");
    return 0;
}
