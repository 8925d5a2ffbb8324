/*
 * Forwards tuning queries to function pointers looked up in a shared library at run time, so the
 * program starts and runs without that library. Each path is bound once into a process-wide table,
 * and a client holds a pointer to its table entry plus the token the library gave it. Queries go
 * through that pointer and take no lock here.
 */
#include "processor/zorna_mts_client.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct MTSClient {
    const zorna_mts_runtime* runtime;
    void* token;
};

// A friend of the run-time class, because it sets the private handle_. Failed loads return the
// object with its pointers still null, which callers test before each call.
struct zorna_mts_loader {
    static std::unique_ptr<zorna_mts_runtime> bind(const std::string& path) {
        auto runtime = std::make_unique<zorna_mts_runtime>();
        // Only an absolute path: a bare name would be looked for along the search paths that
        // the environment sets.
        if (path.empty() || path[0] != '/') return runtime;
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load
        // instead of a later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return runtime;
        runtime->handle_ = handle;
        runtime->registerClient = reinterpret_cast<zorna_mts_runtime::register_fn>(dlsym(handle, "MTS_RuntimeRegisterClient"));
        runtime->deregisterClient =
            reinterpret_cast<zorna_mts_runtime::deregister_fn>(dlsym(handle, "MTS_RuntimeDeregisterClient"));
        runtime->hasMaster = reinterpret_cast<zorna_mts_runtime::has_master_fn>(dlsym(handle, "MTS_RuntimeHasMaster"));
        runtime->retuning =
            reinterpret_cast<zorna_mts_runtime::retuning_fn>(dlsym(handle, "MTS_RuntimeRetuningInSemitones"));
        return runtime;
    }
};

const zorna_mts_runtime& zorna_mts_runtime::load(const char* path) {
    // Bound run-time libraries are never unloaded: a client, and the audio thread through
    // it, may call into one until it is deregistered.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<zorna_mts_runtime>> loaded;
    const std::string key = path != nullptr ? path : "";
    const std::lock_guard<std::mutex> lock(mutex);
    // A new path inserts a null slot. A failed bind is stored as a non-null object too, so a
    // library installed afterwards is not picked up until the process restarts.
    auto& slot = loaded[key];
    if (slot == nullptr) slot = zorna_mts_loader::bind(key);
    return *slot;
}

const zorna_mts_runtime& zorna_mts_runtime::installed() { return load(kInstalledPath); }

MTSClient* MTS_RegisterClient() { return MTS_RegisterClient(zorna_mts_runtime::installed()); }

MTSClient* MTS_RegisterClient(const zorna_mts_runtime& runtime) {
    auto* client = new MTSClient{&runtime, nullptr};
    // A null token is kept and passed on like any other; only a null client means no client.
    if (runtime.registerClient != nullptr) client->token = runtime.registerClient();
    return client;
}

void MTS_DeregisterClient(MTSClient* client) {
    if (client == nullptr) return;
    if (client->runtime->deregisterClient != nullptr) client->runtime->deregisterClient(client->token);
    delete client;
}

bool MTS_HasMaster(const MTSClient* client) {
    return client != nullptr && client->runtime->hasMaster != nullptr && client->runtime->hasMaster(client->token);
}

double MTS_RetuningInSemitones(const MTSClient* client, char midinote, char midichannel) {
    if (client == nullptr || client->runtime->retuning == nullptr) return 0.0;
    return client->runtime->retuning(client->token, midinote, midichannel);
}
