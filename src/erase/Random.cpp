#include "erase/Random.h"

namespace {

constexpr uint32_t kMultiplier = 134775813; // 0x08088405
constexpr uint32_t kIncrement = 1;

// The fill steps this many independent seeds at once, each jumping kLanes
// steps of the sequence per round: the compiler turns the round into vector
// multiplies, where one seed would chain a multiply per byte.
constexpr size_t kLanes = 32;

// On x86-64 the fill also comes as an AVX2 build, picked at load time where
// the processor has it: its 32-bit vector multiply makes the fill about
// four times faster than the baseline's shift-and-add chains.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) // clones need the ELF loader
#define DW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DW_VECTOR_CLONES
#endif

struct TJump {
    uint32_t Multiplier;
    uint32_t Increment;
};

// n steps of seed = seed * m + c as a single step: seed * m^n + c * (m^(n-1) + ... + 1).
constexpr TJump JumpOf(size_t steps)
{
    TJump jump{1, 0};
    for (size_t i = 0; i < steps; ++i)
        jump = {jump.Multiplier * kMultiplier, jump.Increment * kMultiplier + kIncrement};
    return jump;
}

constexpr TJump kLaneJump = JumpOf(kLanes);

uint32_t Seed = 0;

inline uint32_t Step(uint32_t seed)
{
    return seed * kMultiplier + kIncrement;
}

} // namespace

int32_t Random(int32_t range)
{
    Seed = Step(Seed);
    return static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(range)) >> 32);
}

DW_VECTOR_CLONES void RandomFill(uint8_t* bytes, size_t count)
{
    uint32_t seed = Seed;
    size_t done = 0;
    if (count >= kLanes) {
        // lanes[j] holds the seed that gives byte (round * kLanes + j); for
        // range 256 a byte is the top eight bits of its seed.
        uint32_t lanes[kLanes];
        for (auto& lane : lanes)
            lane = seed = Step(seed);
        const size_t rounds = count / kLanes;
        for (size_t round = 1; round < rounds; ++round, done += kLanes) {
            for (size_t j = 0; j < kLanes; ++j) {
                bytes[done + j] = static_cast<uint8_t>(lanes[j] >> 24);
                lanes[j] = lanes[j] * kLaneJump.Multiplier + kLaneJump.Increment;
            }
        }
        for (size_t j = 0; j < kLanes; ++j)
            bytes[done + j] = static_cast<uint8_t>(lanes[j] >> 24);
        done += kLanes;
        seed = lanes[kLanes - 1];
    }
    for (; done < count; ++done) {
        seed = Step(seed);
        bytes[done] = static_cast<uint8_t>(seed >> 24);
    }
    Seed = seed;
}

void ResetRandomSeedForTests(uint32_t seed)
{
    Seed = seed;
}
