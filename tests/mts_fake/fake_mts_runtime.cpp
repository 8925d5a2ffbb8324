// A tuning run-time library for the tests of the external tuning client: it exports the
// run-time's entry points and a few of its own to steer and inspect it. Clients get tokens
// from a fixed pool; a call with a token that is not registered (one already deregistered)
// is counted, so a test sees any use of a client after it was freed.
#include <atomic>
#include <cstddef>

namespace {

constexpr size_t kSlots = 256;

struct Slot {
    std::atomic<bool> live{false};
};

Slot slots[kSlots];
std::atomic<bool> master{false};
std::atomic<double> retuning[128];
std::atomic<long> registrations{0};
std::atomic<long> staleCalls{0};
std::atomic<long> retuningCalls{0};

bool live(void* token) {
    auto* slot = static_cast<Slot*>(token);
    const bool ours = slot >= slots && slot < slots + kSlots;
    if (!ours || !slot->live.load()) {
        staleCalls.fetch_add(1);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* MTS_RuntimeRegisterClient() {
    for (Slot& s : slots) {
        bool expected = false;
        if (s.live.compare_exchange_strong(expected, true)) {
            registrations.fetch_add(1);
            return &s;
        }
    }
    return nullptr;
}

__attribute__((visibility("default"))) void MTS_RuntimeDeregisterClient(void* token) {
    if (live(token)) static_cast<Slot*>(token)->live.store(false);
}

__attribute__((visibility("default"))) bool MTS_RuntimeHasMaster(void* token) { return live(token) && master.load(); }

__attribute__((visibility("default"))) double MTS_RuntimeRetuningInSemitones(void* token, char note, char channel) {
    retuningCalls.fetch_add(1);
    if (!live(token) || !master.load() || note < 0 || channel < 0) return 0.0;
    return retuning[(unsigned char)note].load();
}

// Steering and inspection.
__attribute__((visibility("default"))) void fake_mts_reset() {
    for (Slot& s : slots) s.live.store(false);
    for (auto& r : retuning) r.store(0.0);
    master.store(false);
    registrations.store(0);
    staleCalls.store(0);
    retuningCalls.store(0);
}
__attribute__((visibility("default"))) void fake_mts_set_master(bool on) { master.store(on); }
__attribute__((visibility("default"))) void fake_mts_set_retuning(int note, double semitones) {
    if (note >= 0 && note < 128) retuning[note].store(semitones);
}
__attribute__((visibility("default"))) long fake_mts_live_clients() {
    long n = 0;
    for (const Slot& s : slots) n += s.live.load() ? 1 : 0;
    return n;
}
__attribute__((visibility("default"))) long fake_mts_registrations() { return registrations.load(); }
__attribute__((visibility("default"))) long fake_mts_stale_calls() { return staleCalls.load(); }
__attribute__((visibility("default"))) long fake_mts_retuning_calls() { return retuningCalls.load(); }
}
