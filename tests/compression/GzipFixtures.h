#pragma once
// Gzip and zlib data built straight from zlib and RFC 1952, independent of
// the classes under test, so a fault in them cannot hide in the fixture.
#include "compression/Stream.h"
#include "platform/File.h"
#include "storage/KivError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gzfixture {

using TBytes = std::vector<uint8_t>;

// Compressible text with stretches of random bytes, so deflate does real work
// and blocks, buffers and members are not all of one kind.
inline TBytes MixedBytes(size_t count, uint32_t seed = 3)
{
    TBytes bytes;
    bytes.reserve(count);
    const auto noise = testsupport::PatternBytes(count, seed);
    for (size_t line = 0; bytes.size() < count; ++line) {
        if (line % 7 == 3) {
            const size_t take = std::min<size_t>(1500, count - bytes.size());
            bytes.insert(bytes.end(), noise.begin() + bytes.size(), noise.begin() + bytes.size() + take);
            continue;
        }
        const std::string text = "line " + std::to_string(line) + ": sector " + std::to_string(line * 8 % 4093) +
                                 " ok, card status nominal\n";
        for (char c : text)
            if (bytes.size() < count)
                bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// Deflate data with zlib's parameters of choice: windowBits -15 raw, 15 zlib.
inline TBytes Deflate(const TBytes& data, int zlevel = Z_DEFAULT_COMPRESSION, int windowBits = -15,
                      int memLevel = 9)
{
    z_stream z{};
    if (deflateInit2(&z, zlevel, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    TBytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

inline uint32_t Crc32(const TBytes& data)
{
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

inline void PutLE32(TBytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t GetLE32(const TBytes& in, size_t at)
{
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

// One member: a 10-byte header with flags and fields given, then the deflate
// data and the trailer of data.
struct TMember {
    uint8_t Method = 8;
    uint8_t Flags = 0;
    uint32_t MTime = 0;
    TBytes Extra;
    std::string Name;
    std::string Comment;
    TBytes Data;
};

inline TBytes HeaderOf(const TMember& m)
{
    TBytes out{0x1F, 0x8B, m.Method, m.Flags};
    PutLE32(out, m.MTime);
    out.push_back(0);   // XFL
    out.push_back(255); // OS unknown
    if (m.Flags & 0x04) {
        out.push_back(static_cast<uint8_t>(m.Extra.size()));
        out.push_back(static_cast<uint8_t>(m.Extra.size() >> 8));
        out.insert(out.end(), m.Extra.begin(), m.Extra.end());
    }
    if (m.Flags & 0x08) {
        out.insert(out.end(), m.Name.begin(), m.Name.end());
        out.push_back(0);
    }
    if (m.Flags & 0x10) {
        out.insert(out.end(), m.Comment.begin(), m.Comment.end());
        out.push_back(0);
    }
    if (m.Flags & 0x02) {
        const uint32_t crc = Crc32(out);
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    return out;
}

inline TBytes MemberOf(const TMember& m)
{
    TBytes out = HeaderOf(m);
    const TBytes deflated = Deflate(m.Data);
    out.insert(out.end(), deflated.begin(), deflated.end());
    PutLE32(out, Crc32(m.Data));
    PutLE32(out, static_cast<uint32_t>(m.Data.size()));
    return out;
}

inline TBytes Concat(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline platform::TFile OpenRead(const std::string& path)
{
    return platform::TFile::Open(path, platform::TAccess::acRead, platform::shRead, platform::TDisposition::dpOpenExisting);
}

inline platform::TFile OpenWrite(const std::string& path)
{
    return platform::TFile::Open(path, platform::TAccess::acReadWrite, platform::shNone,
                                 platform::TDisposition::dpCreateAlways);
}

// zlib's own reading of one gzip member (or zlib data with windowBits 15):
// the data, and in *consumed the bytes the member took. Fails the test when
// the input is not one complete, correct member.
inline TBytes ReferenceInflate(const TBytes& input, size_t* consumed = nullptr, int windowBits = 16 + 15)
{
    z_stream z{};
    inflateInit2(&z, windowBits);
    TBytes out, chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    int status;
    do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (status == Z_OK);
    if (consumed)
        *consumed = z.total_in;
    inflateEnd(&z);
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
    return out;
}

// The message of the error the action raises; "" when it raises none.
inline std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKivError& error) {
        return error.what();
    }
    return "";
}

// Records the progress calls of a copy and asks to cancel from a given call on.
struct TRecorder {
    std::vector<int64_t> Calls;
    int CancelAtCall = -1;
    std::function<void()> OnCall;
    std::function<void(int64_t, bool&)> Callback()
    {
        return [this](int64_t bytes, bool& cancel) {
            Calls.push_back(bytes);
            if (OnCall)
                OnCall();
            cancel = CancelAtCall >= 0 && static_cast<int>(Calls.size()) - 1 >= CancelAtCall;
        };
    }
};

} // namespace gzfixture
