#pragma once
// How an engine meets the front end that runs it. Engines reach the host that
// the front end installed (Host()): the desktop program installs its Qt host
// for its whole life, the command line its terminal host for one job, tests a
// scripted host.
#include "engine/BlockLoop.h"
#include "engine/EngineHost.h"
#include "engine/RunContext.h"

#include <cstdint>
#include <functional>

// One checkpoint of an engine: shows how far it has come, lets the front end
// catch up and says whether the user asked to stop. Hosts bound what catching
// up costs, so engines may call this once per block whatever its size.
bool Checkpoint(IProgressWindow& progress, int64_t position);

// What a copy engine reports as it goes, for the jobs to hand on.
struct TCopyReports {
    TCopyProgressCallback Progress;
    TSourceProgressCallback SourceProgress;
};

// A copy engine as the jobs start it.
using TCopyEngine = std::function<void(const TCopyReports& reports)>;

// Runs a copy engine under a progress display counting from 0 to total with
// a time estimate; every progress call of the engine is a checkpoint. Raises
// the engine's error.
void RunCopyWithProgress(IProgressWindow& progress, int64_t total, const TCopyEngine& engine,
                         TProgressMeasure measure = TProgressMeasure::pmWritten);
