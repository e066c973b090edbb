#pragma once
#include "ui/Spin64.h"

// A spin edit that counts its refusals instead of sounding them.
class TCountingSpinEdit : public TSpinEdit64 {
public:
    using TSpinEdit64::TSpinEdit64;
    int Beeps = 0;

protected:
    void Beep() override { ++Beeps; }
};
