/*
 * Lays out a card's speed chart as plain lines, point series and texts in a TChartDrawing, and
 * turns such a drawing into SVG text. LayOutSpeedChart always fills the position panel, and fills
 * a burst panel below it when the write track has enough burst points. Each panel runs the same
 * steps in order: DrawYAxis fixes the y scale, DrawXTick adds each x tick, the series are mapped,
 * and DrawAxes closes the panel by pushing TScale's panel copy, with its collected labels, into
 * Panels. Y must not map a point before DrawYAxis has set YMax. SpeedChartSvg writes lines, then
 * series, then texts, so texts paint over everything.
 */
#include "verify/SpeedChart.h"

#include "platform/Translation.h"
#include "storage/Formatting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kFontSize = 12;
constexpr double kTitleSize = 13;
// Pixel margins: room on the left for y labels, on the right, on top for the title and legend, and
// kTickRoom below each panel for tick labels and the x title.
constexpr double kLeft = 62, kRight = 18, kTop = 34, kTickRoom = 36;

// A step of 1, 2 or 5 times a power of ten giving at most maxSteps steps up
// to top.
double NiceStep(double top, int maxSteps)
{
    // Also keeps log10 away from zero or negative values.
    if (top <= 0)
        return 1;
    // For example, top 87 with maxSteps 5 gives raw 17.4 and power 10; 10 is too small, so the
    // step is 20, and five steps reach 100.
    const double raw = top / maxSteps;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// The x axis of a position chart: a unit of 1024^k with at least four of them
// on the card, and a step of a power of two of that unit.
struct TSizeAxis {
    int64_t Unit = 1;
    const char* UnitName = "bytes";
    int64_t Step = 1;
};

// Keeps the largest of KB to TB that the span holds at least four times. A 3 GiB span stops at MB,
// because it holds only 3 GB. The step then doubles from one unit until the span holds at most 8
// steps: 3072 MB needs 12 steps at 256 MB, so 512 MB is chosen, giving 6 steps.
TSizeAxis SizeAxis(int64_t spanBytes)
{
    // TrNoop only marks the names; SizeLabel translates them with Tr when it draws them.
    static constexpr std::array<const char*, 5> kUnits{TrNoop("bytes"), TrNoop("KB"), TrNoop("MB"), TrNoop("GB"), TrNoop("TB")};
    TSizeAxis axis;
    for (size_t i = 1; i < kUnits.size(); ++i) {
        const int64_t unit = int64_t{1} << (10 * i);
        // Integer division. The loop stops at the first unit that does not fit four times, so a
        // span under 4 KB keeps bytes.
        if (spanBytes / unit < 4)
            break;
        axis.Unit = unit;
        axis.UnitName = kUnits[i];
    }
    axis.Step = axis.Unit;
    while (spanBytes / axis.Step > 8)
        axis.Step *= 2;
    return axis;
}

// Step is a power-of-two multiple of Unit, so each tick value divides into whole units. Zero is
// drawn without a unit.
std::string SizeLabel(int64_t value, const TSizeAxis& axis)
{
    if (value == 0)
        return "0";
    return std::to_string(value / axis.Unit) + " " + Tr(axis.UnitName);
}

std::string NumberLabel(double value, double step)
{
    // Gives as many decimals as one step needs: step 0.5 gets 1 and step 0.02 gets 2. The 1e-9
    // keeps step 0.1, whose negated log10 may come out a hair above 1, at one decimal.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return DecimalText(value, decimals);
}

// Gridlines, axes and tick labels of one panel; the y axis counts MB/s up to
// a nice step above yTop.
struct TScale {
    // The values that land on the right and top edges. They start at 1 so X and Y never divide by
    // zero.
    double XMax = 1, YMax = 1;
    TChartPanel Panel;
    double X(double value) const { return Panel.Left + (Panel.Right - Panel.Left) * value / XMax; }
    // The y axis is flipped: 0 sits at Bottom and YMax at Top.
    double Y(double value) const { return Panel.Bottom - (Panel.Bottom - Panel.Top) * value / YMax; }
};

void DrawYAxis(TChartDrawing& drawing, TScale& scale, double yTop)
{
    // Leaves 8% headroom above the highest speed. yTop 87 becomes 93.96, NiceStep gives 20, and
    // YMax becomes ceil(4.698) × 20 = 100, so gridlines fall at 0, 20, …, 100.
    const double step = NiceStep(yTop * 1.08, 5);
    scale.YMax = std::max(step, std::ceil(yTop * 1.08 / step) * step);
    const TChartPanel& p = scale.Panel;
    // The step/1000 slack keeps the top gridline when i × step rounds just past YMax.
    for (int i = 0; i * step <= scale.YMax + step / 1000; ++i) {
        const double y = scale.Y(i * step);
        drawing.Lines.push_back({p.Left, y, p.Right, y, kChartGrid, 1});
        scale.Panel.YLabels.push_back(NumberLabel(i * step, step));
        // Labels are right-aligned 6 px left of the plot and a third of a font size below their
        // line, which centres them on it.
        drawing.Texts.push_back({p.Left - 6, y + kFontSize / 3, scale.Panel.YLabels.back(), kFontSize,
                                 TChartAnchor::caEnd});
    }
    // The unit title is turned upright at x 16 in the left margin, centred on the panel.
    drawing.Texts.push_back({16, (p.Top + p.Bottom) / 2, Tr("MB/s"), kFontSize, TChartAnchor::caMiddle, true});
}

void DrawXTick(TChartDrawing& drawing, TScale& scale, double value, const std::string& label)
{
    const TChartPanel& p = scale.Panel;
    const double x = scale.X(value);
    // A grid line spans the panel, a 4 px ink tick hangs below the axis, and the label goes under
    // the tick.
    drawing.Lines.push_back({x, p.Top, x, p.Bottom, kChartGrid, 1});
    drawing.Lines.push_back({x, p.Bottom, x, p.Bottom + 4, kChartInk, 1});
    drawing.Texts.push_back({x, p.Bottom + 6 + kFontSize, label, kFontSize, TChartAnchor::caMiddle});
    scale.Panel.XLabels.push_back(label);
}

// Must be the panel's last drawing step: the panel pushed here carries only the labels gathered so
// far.
void DrawAxes(TChartDrawing& drawing, const TScale& scale, const std::string& xTitle)
{
    const TChartPanel& p = scale.Panel;
    drawing.Lines.push_back({p.Left, p.Bottom, p.Right, p.Bottom, kChartInk, 1});
    drawing.Lines.push_back({p.Left, p.Top, p.Left, p.Bottom, kChartInk, 1});
    drawing.Texts.push_back({(p.Left + p.Right) / 2, p.Bottom + 10 + 2 * kFontSize, xTitle, kFontSize,
                             TChartAnchor::caMiddle});
    drawing.Panels.push_back(p);
}

// Returns 0 for a track with no slices.
double HighestMBps(const TSpeedTrack& track)
{
    double top = 0;
    for (const auto& slice : track.Slices())
        top = std::max(top, slice.MBps());
    return top;
}

void LayOutPositions(TChartDrawing& drawing, const TCardSpeed& speed, double top, double bottom)
{
    // The x axis follows the write track, or the read track when there are no write slices.
    const TSpeedTrack& layout = speed.Write.Slices().empty() ? speed.Read : speed.Write;
    TScale scale;
    scale.Panel = {kLeft, top, drawing.Width - kRight, bottom, {}, {}};
    // Clamped to 1 so an empty span cannot zero the X divisor.
    scale.XMax = static_cast<double>(std::max<int64_t>(layout.SpanBytes(), 1));
    // Both tracks share one y axis, at least 1 MB/s high, so an empty chart still gets a scale.
    DrawYAxis(drawing, scale, std::max({HighestMBps(speed.Write), HighestMBps(speed.Read), 1.0}));
    const TSizeAxis axis = SizeAxis(layout.SpanBytes());
    // Ticks run from 0 by Step while they stay within the span, so the last tick may fall short of
    // the span's end.
    for (int64_t value = 0; value <= layout.SpanBytes(); value += axis.Step)
        DrawXTick(drawing, scale, static_cast<double>(value), SizeLabel(value, axis));
    for (const auto* track : {&speed.Write, &speed.Read}) {
        TChartSeries series{track == &speed.Write ? Tr("Write") : Tr("Read"),
                            track == &speed.Write ? kChartWrite : kChartRead,
                            {}};
        // Only measured slices are plotted, each at its middle: a 32 MB slice at 64 MB is plotted
        // at 80 MB.
        for (const auto& slice : track->Slices())
            if (slice.Measured())
                series.Points.emplace_back(
                    scale.X(static_cast<double>(slice.OffsetBytes) + static_cast<double>(slice.LengthBytes) / 2),
                    scale.Y(slice.MBps()));
        drawing.Series.push_back(std::move(series));
    }
    DrawAxes(drawing, scale, Tr("Position on the card"));
    // The legend, at the top right above the plot.
    double x = drawing.Width - kRight;
    // The legend is built from the right margin leftwards, walking the series in reverse, so
    // entries read in series order. Each name's width is estimated as 0.6 font size per display
    // column, and an 18 px swatch and a 40 px gap separate the entries. Only the position series
    // exist yet at this point.
    for (auto it = drawing.Series.rbegin(); it != drawing.Series.rend(); ++it) {
        const double textWidth = 0.6 * kFontSize * static_cast<double>(platform::DisplayWidth(it->Name));
        x -= textWidth;
        drawing.Texts.push_back({x, top - 8, it->Name, kFontSize, TChartAnchor::caStart});
        drawing.Lines.push_back({x - 24, top - 12, x - 6, top - 12, it->Color, 2.5});
        x -= 40;
    }
    drawing.Texts.push_back({kLeft, top - 10, Tr("Speed along the card"), kTitleSize, TChartAnchor::caStart, false, true});
}

void LayOutBurst(TChartDrawing& drawing, const TSpeedTrack& write, double top, double bottom)
{
    TScale scale;
    scale.Panel = {kLeft, top, drawing.Width - kRight, bottom, {}, {}};
    double topMBps = 1;
    for (const auto& point : write.Burst())
        topMBps = std::max(topMBps, point.MBps);
    DrawYAxis(drawing, scale, topMBps);
    // Under a second the axis counts milliseconds.
    const double toUnit = write.Burst().back().Seconds < 1 ? 1000 : 1;
    const double last = write.Burst().back().Seconds * toUnit;
    const double step = NiceStep(last, 6);
    // At least one step wide, so a last time of 0 still gives a width of 1.
    scale.XMax = std::max(last, step);
    for (int i = 0; i * step <= scale.XMax + step / 1000; ++i)
        DrawXTick(drawing, scale, i * step, NumberLabel(i * step, step) + " " + (toUnit > 1 ? Tr("ms") : Tr("s")));
    TChartSeries series{Tr("Write"), kChartWrite, {}};
    for (const auto& point : write.Burst())
        series.Points.emplace_back(scale.X(point.Seconds * toUnit), scale.Y(point.MBps));
    drawing.Series.push_back(std::move(series));
    DrawAxes(drawing, scale, Tr("Time since the first write"));
    // The title names the first slice's length in whole MB from 1 MiB up, else in whole KB; the
    // shifts truncate, so 1.5 MiB reads as 1 MB.
    const int64_t firstBytes = write.Slices().front().LengthBytes;
    const std::string first = firstBytes >= (int64_t{1} << 20) ? std::to_string(firstBytes >> 20) + " " + Tr("MB")
                                                                : std::to_string(firstBytes >> 10) + " " + Tr("KB");
    drawing.Texts.push_back({kLeft, top - 10,
                             SubstituteParams(Tr("Write speed over time in the first %1 (the cache burst)"), {first}),
                             kTitleSize, TChartAnchor::caStart, false, true});
}

std::string ColorText(const TChartColor& color)
{
    char text[8];
    // "#rrggbb" is 7 characters plus the terminator, which fits in 8.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.R, color.G, color.B);
    return text;
}

// Escapes the characters that XML text and double-quoted attributes cannot hold as they are. Here
// it is used for text contents.
std::string Xml(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Every number in the SVG is written with one decimal.
std::string N(double value)
{
    return DecimalText(value, 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

TChartDrawing LayOutSpeedChart(const TCardSpeed& speed, double width, double height)
{
    TChartDrawing drawing;
    drawing.Width = width;
    drawing.Height = height;
    // A burst of a point or two (a first slice of a transfer or two) tells nothing.
    const bool burst = speed.Write.Burst().size() >= kMinBurstPoints;
    // The position chart takes two thirds when the burst has a panel below.
    const double split = burst ? std::round(height * 0.64) : height;
    LayOutPositions(drawing, speed, kTop, split - kTickRoom);
    if (burst)
        LayOutBurst(drawing, speed.Write, split + kTop - 6, height - kTickRoom);
    // Grid under everything else.
    std::stable_partition(drawing.Lines.begin(), drawing.Lines.end(),
                          [](const TChartLine& line) { return line.Color == kChartGrid; });
    return drawing;
}

std::string SpeedChartSvg(const TChartDrawing& drawing)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + N(drawing.Width) + "\" height=\"" +
           N(drawing.Height) + "\" viewBox=\"0 0 " + N(drawing.Width) + " " + N(drawing.Height) + "\">\n";
    // The white background goes first, then lines, series and texts, each painting over the ones
    // before.
    svg += "<rect x=\"0\" y=\"0\" width=\"" + N(drawing.Width) + "\" height=\"" + N(drawing.Height) +
           "\" fill=\"#ffffff\"/>\n";
    for (const auto& line : drawing.Lines)
        svg += "<line x1=\"" + N(line.X1) + "\" y1=\"" + N(line.Y1) + "\" x2=\"" + N(line.X2) + "\" y2=\"" +
               N(line.Y2) + "\" stroke=\"" + ColorText(line.Color) + "\" stroke-width=\"" + N(line.Width) + "\"/>\n";
    for (const auto& series : drawing.Series) {
        svg += "<g stroke=\"" + ColorText(series.Color) + "\" fill=\"" + ColorText(series.Color) + "\">\n";
        // A polyline needs at least two points; every point still gets a dot of radius 2.
        if (series.Points.size() > 1) {
            svg += "<polyline fill=\"none\" stroke-width=\"1.5\" points=\"";
            for (const auto& [x, y] : series.Points)
                svg += N(x) + "," + N(y) + " ";
            // Turns the space after the last point into the closing quote.
            svg.back() = '"';
            svg += "/>\n";
        }
        for (const auto& [x, y] : series.Points)
            svg += "<circle cx=\"" + N(x) + "\" cy=\"" + N(y) + "\" r=\"2\"/>\n";
        svg += "</g>\n";
    }
    for (const auto& text : drawing.Texts) {
        // Indexed in the order of TChartAnchor: caStart, caMiddle, caEnd.
        static constexpr const char* kAnchors[] = {"start", "middle", "end"};
        svg += "<text x=\"" + N(text.X) + "\" y=\"" + N(text.Y) + "\" font-family=\"sans-serif\" font-size=\"" +
               N(text.Size) + "\" text-anchor=\"" + kAnchors[static_cast<int>(text.Anchor)] + "\"";
        if (text.Bold)
            svg += " font-weight=\"bold\"";
        if (text.Vertical)
            svg += " transform=\"rotate(-90 " + N(text.X) + " " + N(text.Y) + ")\"";
        svg += ">" + Xml(text.Text) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

// Matches the suffix in any case, so "Chart.SVG" counts.
bool IsSvgFileName(const std::string& fileName)
{
    return EndsWithNoCase(fileName, ".svg");
}

bool IsPngFileName(const std::string& fileName)
{
    return EndsWithNoCase(fileName, ".png");
}
