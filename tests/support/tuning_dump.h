// A MIDI Tuning Standard bulk dump as a tuning file holds it, for the import tests.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace zorna_test {

// A bulk dump: F0 7E <dev> 08 01 <program> <16 name bytes> <384 data> <checksum> F7.
inline std::string dump(const char* name, unsigned char sub_id = 0x01, size_t data_bytes = 384) {
    std::string m = {'\xF0', '\x7E', '\x10', '\x08', (char)sub_id, '\x03'};
    char n[16] = {};
    std::strncpy(n, name, 16);
    m.append(n, 16);
    for (size_t i = 0; i < data_bytes; ++i) {
        const unsigned note = (unsigned)(i / 3);
        const unsigned part = (unsigned)(i % 3);
        // Note k at semitone k+1 with fraction 0x2001.
        m += (char)(part == 0 ? (note + 1) & 0x7F : part == 1 ? 0x40 : 0x01);
    }
    m += '\x55';  // the checksum is not tested
    m += '\xF7';
    return m;
}

}  // namespace zorna_test
