// External tuning: a client of a tuning source that runs in another plug-in or program. The
// source and its clients meet in a run-time library that each of them loads; this client
// binds it from where Linux installs it, and from nowhere else.
//
// The run-time library's entry points that the client binds by name, each of them optional:
//
//   void*  MTS_RuntimeRegisterClient(void)          a token for a new client (may be null)
//   void   MTS_RuntimeDeregisterClient(void* token)
//   bool   MTS_RuntimeHasMaster(void* token)        whether a tuning source is connected
//   double MTS_RuntimeRetuningInSemitones(void* token, char note, char channel)
//                                                   the note's retuning, in semitones
//
// Without the library, or without an entry point, a client still registers; it reports no
// tuning source and no retuning.
#pragma once

class zorna_mts_runtime {
public:
    using register_fn = void* (*)();
    using deregister_fn = void (*)(void*);
    using has_master_fn = bool (*)(void*);
    using retuning_fn = double (*)(void*, char, char);

    // Where Linux installs the run-time library.
    static constexpr const char* kInstalledPath = "/usr/local/lib/libMTS.so";

    // The run-time library at kInstalledPath, bound on first use (message thread) and kept
    // for the life of the process.
    static const zorna_mts_runtime& installed();
    // The run-time library at the absolute path `path`, bound once per path and kept for the
    // life of the process. A path that is not absolute, or that names no loadable library,
    // gives a run-time without entry points.
    static const zorna_mts_runtime& load(const char* path);

    bool isLoaded() const { return handle_ != nullptr; }

    register_fn registerClient = nullptr;
    deregister_fn deregisterClient = nullptr;
    has_master_fn hasMaster = nullptr;
    retuning_fn retuning = nullptr;

    zorna_mts_runtime() = default;
    zorna_mts_runtime(const zorna_mts_runtime&) = delete;
    zorna_mts_runtime& operator=(const zorna_mts_runtime&) = delete;

private:
    void* handle_ = nullptr;
    friend struct zorna_mts_loader;
};

// One registered client; it keeps its run-time.
struct MTSClient;

// Message thread: registers a client with the installed run-time, or with `runtime`. Never
// null.
MTSClient* MTS_RegisterClient();
MTSClient* MTS_RegisterClient(const zorna_mts_runtime& runtime);
// Message thread: releases the client; null is ignored. Nothing may use the client after it.
void MTS_DeregisterClient(MTSClient* client);
// Any thread. False for null.
bool MTS_HasMaster(const MTSClient* client);
// Any thread, the audio thread included (the run-time's entry point must not block): the
// retuning of `midinote` on `midichannel` in semitones; 0 for null or without a source.
double MTS_RetuningInSemitones(const MTSClient* client, char midinote, char midichannel);
