#pragma once
// The application performance classes printed on SD cards (A1, A2): random
// 4 KiB reads and writes per second and a sustained sequential write, checked
// on a card the capacity test has just filled, whose data is gone anyway.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A class and its minimums (the SD Association's).
struct TAppClass {
    std::string_view Name;
    double ReadIops;
    double WriteIops;
    double SustainedWriteMBps;
};

const std::vector<TAppClass>& AppClasses();

// Each direction of the random test runs this long: about 30 s in all with
// the final flush.
constexpr std::chrono::milliseconds kAppClassPhase{12000};

// What the random test found: operations per second, or why it stopped.
struct TRandomIops {
    double ReadIops = 0;
    double WriteIops = 0;
    bool Cancelled = false;
    int Error = 0; // a read or write that failed
};

// Random 4 KiB reads, then writes (zeros), each for phase, at 4 KiB-aligned
// offsets within the first GiB of the volume at devicePath, opened read-write
// without sharing and past the page cache; the writes' time includes the
// flush that puts them on the medium. Shows its own progress window (from
// the engine host), whose Cancel stops it.
TRandomIops MeasureRandomIops(const std::string& devicePath, std::chrono::milliseconds phase);

// The check as one report line: "Random 4 KiB: 2345 reads/s, 612 writes/s;
// with the sustained write: meets A1, not A2". Without a sustained write no
// class is met.
std::string AppClassLine(const TRandomIops& iops, std::optional<double> sustainedWriteMBps);
