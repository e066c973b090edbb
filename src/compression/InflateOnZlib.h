#pragma once
// Builds without ISA-L (Windows): the part of its inflate interface the gzip
// reader uses, on zlib's raw inflate. Same fields and results; the CRC-32 of
// the output is kept as ISA-L keeps it, and zlib stops exactly after the
// deflate data, so nothing stays in a bit buffer (read_in_length is 0).
#include <cstdint>
#include <zlib.h>

enum : int {
    ISAL_GZIP_NO_HDR = 3,
    ISAL_BLOCK_FINISH = 7,
    ISAL_DECOMP_OK = 0,
    ISAL_OUT_OVERFLOW = 2,
    ISAL_INVALID_BLOCK = -1,
};

struct inflate_state {
    uint8_t* next_in = nullptr;
    uint32_t avail_in = 0;
    uint8_t* next_out = nullptr;
    uint32_t avail_out = 0;
    int crc_flag = 0;
    int block_state = 0;
    int64_t read_in_length = 0;
    uint32_t crc = 0;

    z_stream Zlib{};
    bool Open = false;

    inflate_state() = default;
    inflate_state(const inflate_state&) = delete;
    inflate_state& operator=(const inflate_state&) = delete;
    ~inflate_state()
    {
        if (Open)
            inflateEnd(&Zlib);
    }
};

inline void isal_inflate_init(inflate_state* state)
{
    state->Open = inflateInit2(&state->Zlib, -MAX_WBITS) == Z_OK;
    state->crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

inline int isal_inflate(inflate_state* state)
{
    if (!state->Open)
        return ISAL_INVALID_BLOCK;
    if (state->block_state == ISAL_BLOCK_FINISH)
        return ISAL_DECOMP_OK;
    z_stream& zs = state->Zlib;
    zs.next_in = state->next_in;
    zs.avail_in = state->avail_in;
    zs.next_out = state->next_out;
    zs.avail_out = state->avail_out;
    const int result = inflate(&zs, Z_NO_FLUSH);
    const uInt produced = state->avail_out - zs.avail_out;
    state->crc = static_cast<uint32_t>(crc32(state->crc, state->next_out, produced));
    state->next_in = zs.next_in;
    state->avail_in = zs.avail_in;
    state->next_out = zs.next_out;
    state->avail_out = zs.avail_out;
    if (result == Z_STREAM_END) {
        state->block_state = ISAL_BLOCK_FINISH;
        return ISAL_DECOMP_OK;
    }
    // Z_BUF_ERROR is only "no progress": more input or room is needed.
    return result == Z_OK || result == Z_BUF_ERROR ? ISAL_DECOMP_OK : ISAL_INVALID_BLOCK;
}
