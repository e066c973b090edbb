#pragma once
// The blocks a capacity probe writes. Each carries its own address and a salt
// drawn afresh for every run, and is filled with bytes that follow from both,
// so that what a read returns says what happened to the write:
// - the block itself: the card kept it;
// - the block of another address of this run: a wrapped write landed there
//   (and says which one);
// - zeros, or anything else (old data, another run's block, a torn mix): the
//   card lost the write.
// A block of an earlier run never passes for one of this run: its salt differs.
#include <cstdint>
#include <span>

// One block of this run at an address (counted in blocks), as long as the span.
void FillProbeBlock(uint64_t salt, uint64_t address, std::span<uint8_t> block);

enum class TProbeReadKind {
    rkOwn,     // the block written at this address
    rkOther,   // the block of another address of this run
    rkZeros,   // zeros all through
    rkForeign, // anything else
};

struct TProbeReading {
    TProbeReadKind Kind = TProbeReadKind::rkForeign;
    uint64_t Address = 0; // rkOther: the address whose block came back
};

// What a block read at address holds; addressCount bounds the addresses a
// block of this run may name.
TProbeReading ClassifyProbeBlock(uint64_t salt, uint64_t address, std::span<const uint8_t> block,
                                 uint64_t addressCount);

// Does the block hold a whole block of this run, of whatever address?
bool IsProbeBlockOfRun(uint64_t salt, std::span<const uint8_t> block, uint64_t addressCount);

// A salt from the system's random source, never 0.
uint64_t NewProbeSalt();
