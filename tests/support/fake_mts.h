// The steering functions of the fake tuning run-time library the tests build
// (tests/mts_fake), found in the library the client layer loads from the same path.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

struct FakeMts {
    void (*reset)() = nullptr;
    void (*setMaster)(bool) = nullptr;
    void (*setRetuning)(int, double) = nullptr;
    long (*liveClients)() = nullptr;
    long (*registrations)() = nullptr;
    long (*staleCalls)() = nullptr;
    long (*retuningCalls)() = nullptr;

    // Binds the steering functions; false (with a test failure) when the library is missing.
    bool bind() {
        void* handle = dlopen(ZORNA_FAKE_MTS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ZORNA_FAKE_MTS_LIBRARY;
        if (handle == nullptr) return false;
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_mts_reset"));
        setMaster = reinterpret_cast<void (*)(bool)>(dlsym(handle, "fake_mts_set_master"));
        setRetuning = reinterpret_cast<void (*)(int, double)>(dlsym(handle, "fake_mts_set_retuning"));
        liveClients = reinterpret_cast<long (*)()>(dlsym(handle, "fake_mts_live_clients"));
        registrations = reinterpret_cast<long (*)()>(dlsym(handle, "fake_mts_registrations"));
        staleCalls = reinterpret_cast<long (*)()>(dlsym(handle, "fake_mts_stale_calls"));
        retuningCalls = reinterpret_cast<long (*)()>(dlsym(handle, "fake_mts_retuning_calls"));
        const bool all = reset && setMaster && setRetuning && liveClients && registrations && staleCalls && retuningCalls;
        EXPECT_TRUE(all);
        if (all) reset();
        return all;
    }
};
