#include "erase/Shredder.h"

int32_t TShredder::TotalPasses() const
{
    const auto index = static_cast<size_t>(IntMethod);
    if (index < MethodPassCounts.size() && MethodPassCounts[index] >= 0)
        return MethodPassCounts[index];
    return IntPasses;
}

bool TShredder::GenerateOverwriteData(int32_t passNumber, TShredBlock& block)
{
    bool generatedOK = true;
    if (!OnOverwriteDataReq)
        return FillPassData(IntMethod, passNumber, block);
    const size_t length = block.size();
    OnOverwriteDataReq(*this, passNumber, static_cast<uint32_t>(length), generatedOK, block);
    // The caller writes the length it asked for; a block the handler shortened
    // or grew would write bytes nobody generated.
    return generatedOK && block.size() == length;
}
