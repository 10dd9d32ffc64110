// The texts of a skeleton block in the game data (the skeleton's JSON and
// its atlas) are stored scrambled, each on its own: a key starting at the
// seed is added to every byte and moves on as k := k x (k + 1). The game
// data writer and the loader share the seed.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t SKELETON_SCRAMBLE_SEED = 0x5D;

inline void SkeletonText_Scramble(uint8_t* bytes, size_t count) {
    uint8_t k = SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + k);
        k = static_cast<uint8_t>(k * (k + 1));
    }
}

inline void SkeletonText_Unscramble(uint8_t* bytes, size_t count) {
    uint8_t k = SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] - k);
        k = static_cast<uint8_t>(k * (k + 1));
    }
}
