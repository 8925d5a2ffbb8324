// The one process-wide pool of random words shared by the engine's modules and the random
// patch generator.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned DSP_RANDOM_POOL_SIZE = 768;

// The next word of the pool; refills the pool from the system random generator once every
// 768 draws. Never blocks: safe on the audio thread and on any other thread at once.
uint32_t dsp_random();

// The next `count` words of the pool, as `count` calls of dsp_random in a row return them;
// cheaper than drawing them one by one.
void dsp_random_fill(uint32_t* words, size_t count);

// A module's run of random words in a loop, drawn from the pool a chunk at a time instead of
// one by one. It is told how many words the run takes, so that it never draws ahead of what
// single draws would have taken; nothing else may draw from the pool during the run, or the
// words would come in another order than single draws give them.
class dsp_random_run {
public:
    explicit dsp_random_run(size_t total) : left_(total) {}
    uint32_t next() {
        if (at_ == have_) {
            if (left_ == 0) return dsp_random();  // more than announced: one at a time
            have_ = left_ < kChunk ? left_ : kChunk;
            left_ -= have_;
            at_ = 0;
            dsp_random_fill(words_, have_);
        }
        return words_[at_++];
    }

private:
    static constexpr size_t kChunk = 64;
    uint32_t words_[kChunk];
    size_t left_, at_ = 0, have_ = 0;
};
