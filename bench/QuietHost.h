/*
 * A host that runs the engines with no window and asks nothing: progress calls are dropped except
 * the maximum, cancelling is never requested, every message answers OK without a box, and the busy
 * cursor, event processing and file lists do nothing.
 */
#pragma once
// An engine host with no window: the benchmarks time the engines alone.
#include "engine/EngineHost.h"

#include <memory>
#include <string>
#include <vector>

class TQuietProgress : public IProgressWindow {
public:
    void SetCaption(const std::string&) override {}
    void SetMin64(int64_t) override {}
    // Only the maximum is kept, so Max64 returns what was set, or 0 before any call.
    void SetMax64(int64_t value) override { FMax = value; }
    int64_t Max64() const override { return FMax; }
    void SetPosition64(int64_t) override {}
    void SetRemaining64(int64_t) override {}
    void StepPosition64() override {}
    void SetShowTimeEstimate(bool) override {}
    bool CancelRequested() const override { return false; }
    void Show() override {}

private:
    int64_t FMax = 0;
};

class TQuietHost : public IEngineHost {
public:
    std::unique_ptr<IProgressWindow> CreateProgress() override { return std::make_unique<TQuietProgress>(); }
    void ProcessEvents() override {}
    int ShowMessage(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void ShowFileList(const std::string&, const std::vector<std::string>&) override {}
};
