// The 64-bit FNV-1a hash, byte by byte: the frame guards' pinned hashes are in its terms.
#pragma once

#include <cstdint>

struct Fnv1a {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(uint8_t byte) {
        value ^= byte;
        value *= 0x100000001b3ull;
    }
};
