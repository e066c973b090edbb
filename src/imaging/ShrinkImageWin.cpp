// Shrinking and growing need e2fsprogs and loop devices, which Windows
// lacks; whole cards are not offered there either, so these are only met
// by a command naming one.
#include "imaging/ShrinkImage.h"

#include "storage/KivError.h"

namespace {

constexpr const char* kNotOnWindows = "e2fsck, resize2fs and loop devices are not available on Windows";

} // namespace

TShrinkResult ShrinkCardImage(const std::string&)
{
    throw EKivError("Unable to shrink the image", kNotOnWindows);
}

std::string ShrinkSpaceProblem(const std::string&, int64_t)
{
    return "shrinking an image is not available on Windows";
}

void GrowLastPartition(const std::string&)
{
    throw EKivError("Unable to grow the card's last partition", kNotOnWindows);
}
