#pragma once
// The speed chart of a capacity test, laid out once as plain shapes (lines,
// series of points, texts) that the desktop program paints with Qt and the
// command line writes as SVG, so both show the same chart. Two panels: the
// write and read speed in MB/s against the position on the card (sizes in
// bytes, KB, MB, GB and TB of 1024), and below it the write speed over time
// within the first slice, where a card's cache shows.
#include "verify/CardSpeed.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TChartColor {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TChartColor&) const = default;
};

constexpr TChartColor kChartInk{0, 0, 0};
constexpr TChartColor kChartGrid{222, 222, 222};
constexpr TChartColor kChartWrite{204, 68, 34};
constexpr TChartColor kChartRead{34, 98, 204};

enum class TChartAnchor { caStart, caMiddle, caEnd };

struct TChartLine {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    TChartColor Color;
    double Width = 1;
};

// A line through points, each also marked with a dot.
struct TChartSeries {
    std::string Name;
    TChartColor Color;
    std::vector<std::pair<double, double>> Points;
};

// Text whose baseline starts, is centred or ends at (X, Y); Vertical turns
// it a quarter left about that point.
struct TChartText {
    double X = 0, Y = 0;
    std::string Text;
    double Size = 12; // pixels
    TChartAnchor Anchor = TChartAnchor::caStart;
    bool Vertical = false;
    bool Bold = false;
};

// A panel's plotting area and its axes' values, for whoever checks a chart.
struct TChartPanel {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::vector<std::string> XLabels, YLabels;
};

struct TChartDrawing {
    double Width = 0, Height = 0;
    std::vector<TChartLine> Lines; // grid first, axes last
    std::vector<TChartSeries> Series;
    std::vector<TChartText> Texts;
    std::vector<TChartPanel> Panels; // the position chart, then the burst's if any
};

// The burst's panel is drawn from this many points on.
constexpr size_t kMinBurstPoints = 3;

// The size of a chart saved as SVG.
constexpr double kSvgChartWidth = 800;
constexpr double kSvgChartHeight = 560;

// The chart of speed laid out in width x height pixels.
TChartDrawing LayOutSpeedChart(const TCardSpeed& speed, double width, double height);

// The drawing as a standalone SVG document.
std::string SpeedChartSvg(const TChartDrawing& drawing);

// The chart files the command line writes: SVG only (a PNG needs the
// desktop program). Whether fileName asks for SVG, by its extension.
bool IsSvgFileName(const std::string& fileName);
bool IsPngFileName(const std::string& fileName);
