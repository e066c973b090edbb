#pragma once
// The one pseudorandom sequence of the process. Overwrite data, the random
// names of destroyed files and the number of the free-space directory all
// draw from it, so every draw moves the same sequence on. The seed is 0 when
// the process starts and is never taken from the clock: two runs doing the
// same work write the same bytes. Only the thread that runs the engines
// draws; the seed has no lock.
#include <cstddef>
#include <cstdint>

// An integer from 0 to range - 1 (range is positive). Each call first steps
// the seed: seed = seed * 134775813 + 1 (mod 2^32); the result is the top
// 32 bits of the 64-bit product seed * range.
int32_t Random(int32_t range);

// Fills bytes[0 .. count) exactly as count calls of Random(256) in index
// order would, and leaves the seed where they would.
void RandomFill(uint8_t* bytes, size_t count);

// Tests only: puts the sequence back to a seed (0 is the state at start).
// The program itself never reseeds.
void ResetRandomSeedForTests(uint32_t seed = 0);
