// What the processor's source files share: facts of the patch layout that several of them read.
// Only the processor's own .cpp files include this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorna_processor_detail {

// Byte 6 of the patch is the `tuning` parameter (0 "Global", 1-8 "Tuning 1"-"Tuning 8", 9 and
// above "None"); byte 7 is `polyphony_mode` (0 "Global", 1 "Polyphonic", 2 "Monophonic").
inline constexpr size_t kPatchTuningByte = 6;
inline constexpr size_t kPatchPolyphonyModeByte = 7;

template <typename F>
void for_each_bit(uint64_t bits, F&& f) {
    for (size_t i = 0; bits != 0; ++i, bits >>= 1)
        if (bits & 1) f(i);
}

}  // namespace zorna_processor_detail
