// Images of 4 GiB and more: the trailer keeps the size modulo 2^32 and the
// reader compares modulo 2^32, or every large card backup fails to restore.
// The source is a sparse file compressed at level Fastest, so the run stays
// short; its first and last bytes are data, so the CRC covers real content.
#include "GzipFixtures.h"

#include "engine/CopyCompressedData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;
using namespace gzfixture;

namespace {

TEST(GzipLargeImage, SizeModulo2To32RoundTrips)
{
    TTempDir dir;
    const int64_t size = (int64_t(4) << 30) + 123457;
    const TBytes head = PatternBytes(5000, 1), tail = PatternBytes(7000, 2);
    {
        const int fd = ::open((dir / "big.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<int64_t>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    // The expected CRC, from zlib over the same bytes.
    uint32_t crc = static_cast<uint32_t>(crc32(0, head.data(), static_cast<uInt>(head.size())));
    const TBytes zeros(1 << 20, 0);
    for (int64_t left = size - static_cast<int64_t>(head.size() + tail.size()); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
        crc = static_cast<uint32_t>(crc32(crc, zeros.data(), static_cast<uInt>(n)));
        left -= static_cast<int64_t>(n);
    }
    crc = static_cast<uint32_t>(crc32(crc, tail.data(), static_cast<uInt>(tail.size())));

    ASSERT_TRUE(CopyCompressedData(dir / "big.img", dir / "big.img.gz", true, clFastest, 0, "big.img", -1, 1 << 20, nullptr));
    const TBytes image = ReadFileBytes(dir / "big.img.gz");
    ASSERT_GT(image.size(), 8u);
    EXPECT_EQ(GetLE32(image, image.size() - 8), crc);
    EXPECT_EQ(GetLE32(image, image.size() - 4), static_cast<uint32_t>(size)) << "size modulo 2^32";

    int64_t last = 0;
    ASSERT_TRUE(CopyCompressedData(dir / "big.img.gz", "/dev/null", false, clDefault, 0, "", -1, 4096,
                                   [&](int64_t bytes, bool&) { last = bytes; }));
    EXPECT_EQ(last, size);
}

} // namespace
