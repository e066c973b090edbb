/*
 * Builds and recognises the blocks a capacity probe writes. FillProbeBlock lays down a 24-byte
 * header (magic, salt, address) and then pseudo-random words seeded from the salt and the address.
 * ClassifyProbeBlock and IsProbeBlockOfRun read that header, rebuild the expected block for the
 * address it names, and compare every byte. Recognition needs only the salt and the read bytes,
 * with no stored table, so any block read back from the card can be judged on its own.
 * NewProbeSalt supplies the salt for each run.
 */
#include "verify/ProbeBlocks.h"

#include <algorithm>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace {

constexpr char kMagic[8] = {'D', 'W', 'P', 'R', 'O', 'B', 'E', '1'};
// Layout: bytes 0–7 magic, 8–15 salt, 16–23 address, each copied in host byte order.
constexpr size_t kHeaderBytes = 24; // magic, salt, address

// Advances state by a fixed step and mixes the result, so the same seed always yields the same
// word sequence.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Reads through memcpy, so the 8 bytes need not be aligned.
uint64_t Load(const uint8_t* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

void FillProbeBlock(uint64_t salt, uint64_t address, std::span<uint8_t> block)
{
    uint8_t header[kHeaderBytes];
    std::memcpy(header, kMagic, 8);
    std::memcpy(header + 8, &salt, 8);
    std::memcpy(header + 16, &address, 8);
    // A block shorter than 24 bytes gets a cut-off header and no words; NamedAddress never accepts
    // such a block.
    const size_t headerBytes = std::min(block.size(), kHeaderBytes);
    std::memcpy(block.data(), header, headerBytes);
    // Every byte after the header follows from the salt and the address, so
    // a block torn between two writes matches neither.
    uint64_t state = salt ^ (address * 0xD6E8FEB86659FD93ull);
    // The last word is cut to the bytes left: a 30-byte block gets the 24-byte header and then 6
    // bytes of one word.
    for (size_t at = headerBytes; at < block.size(); at += 8) {
        const uint64_t word = SplitMix(state);
        std::memcpy(block.data() + at, &word, std::min<size_t>(8, block.size() - at));
    }
}

namespace {

// The address a block of this run names, when its header says it is one.
bool NamedAddress(uint64_t salt, std::span<const uint8_t> block, uint64_t addressCount, uint64_t& address)
{
    // Checks length, magic and salt before trusting the address, so another run's block fails
    // here.
    if (block.size() < kHeaderBytes || std::memcmp(block.data(), kMagic, 8) != 0 || Load(block.data() + 8) != salt)
        return false;
    address = Load(block.data() + 16);
    // An address at or beyond addressCount counts as unnamed, so a block can never point outside
    // the card.
    return address < addressCount;
}

bool Matches(uint64_t salt, uint64_t address, std::span<const uint8_t> block)
{
    std::vector<uint8_t> expected(block.size());
    FillProbeBlock(salt, address, expected);
    return std::equal(expected.begin(), expected.end(), block.begin());
}

} // namespace

TProbeReading ClassifyProbeBlock(uint64_t salt, uint64_t address, std::span<const uint8_t> block,
                                 uint64_t addressCount)
{
    uint64_t named = 0;
    // A correct header is not enough: the body must match too, so a torn block falls through to
    // zeros or foreign.
    if (NamedAddress(salt, block, addressCount, named) && Matches(salt, named, block))
        return {named == address ? TProbeReadKind::rkOwn : TProbeReadKind::rkOther, named};
    if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }))
        return {TProbeReadKind::rkZeros, 0};
    return {TProbeReadKind::rkForeign, 0};
}

bool IsProbeBlockOfRun(uint64_t salt, std::span<const uint8_t> block, uint64_t addressCount)
{
    uint64_t named = 0;
    return NamedAddress(salt, block, addressCount, named) && Matches(salt, named, block);
}

uint64_t NewProbeSalt()
{
    uint64_t salt = 0;
    // Retries until getrandom returns all 8 bytes and a nonzero value; a short read or an error
    // just loops.
    while (salt == 0) {
        if (::getrandom(&salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt))
            salt = 0;
    }
    return salt;
}
