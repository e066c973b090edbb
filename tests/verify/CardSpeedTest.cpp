// What the capacity test says of a card's speed. The faults: a class claimed
// that the measured write does not reach (or denied one it does) at the
// thresholds, the cache burst taken for the sustained write, a half-written
// slice taken for a whole one, an application class granted without its
// operation rates or sustained write, CSV rows that leave out or repeat part of the
// card or a decimal mark other than '.', and a chart file that is not valid
// SVG or loses axes or points.
#include "support/TestSupport.h"
#include "verify/AppClass.h"
#include "verify/CardSpeed.h"
#include "verify/SpeedChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <sstream>

using namespace testsupport;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

TEST(SpeedClassLine, NamesTheHighestClassMetAndTheLowestMissedOfEachFamily)
{
    const std::pair<double, const char*> cases[] = {
        {1.99, "1.9 MB/s (minimum over the card): meets no speed class, not Class 2, U1 or V6"},
        {2.0, "2.0 MB/s (minimum over the card): meets Class 2, not Class 4, U1 or V6"},
        {6.0, "6.0 MB/s (minimum over the card): meets Class 6 and V6, not Class 10, U1 or V10"},
        {9.999, "9.9 MB/s (minimum over the card): meets Class 6 and V6, not Class 10, U1 or V10"},
        {12.4, "12.4 MB/s (minimum over the card): meets Class 10, U1 and V10, not U3 or V30"},
        {30.0, "30.0 MB/s (minimum over the card): meets Class 10, U3 and V30, not V60"},
        {89.95, "89.9 MB/s (minimum over the card): meets Class 10, U3 and V60, not V90"},
        {250.0, "250.0 MB/s (minimum over the card): meets Class 10, U3 and V90"},
    };
    for (const auto& [speed, line] : cases)
        EXPECT_EQ(SpeedClassLine(speed), std::string("Sustained write ") + line) << speed;
}

// A track of slices with the given speeds in MB/s (0: not written); whole
// unless listed in half.
TSpeedTrack TrackOf(const std::vector<double>& speeds, const std::vector<size_t>& half = {})
{
    TSpeedTrack track(static_cast<int64_t>(speeds.size()) * kMiB);
    for (size_t i = 0; i < speeds.size(); ++i) {
        if (speeds[i] == 0)
            continue;
        const bool isHalf = std::find(half.begin(), half.end(), i) != half.end();
        const int64_t bytes = isHalf ? kMiB / 2 : kMiB;
        track.Add(static_cast<int64_t>(i) * kMiB, bytes, static_cast<double>(bytes) / 1e6 / speeds[i]);
    }
    return track;
}

TEST(AppClassLine, NeedsBothOperationRatesAndTheSustainedWrite)
{
    struct TCase {
        double Reads, Writes;
        std::optional<double> Sustained;
        const char* Verdict;
    };
    const TCase cases[] = {
        {1500, 500, 10, "meets A1, not A2"},
        {1499, 5000, 50, "meets neither A1 nor A2"},
        {5000, 499, 50, "meets neither A1 nor A2"},
        {4000, 2000, 10, "meets A1 and A2"},
        {4000, 2000, 9.99, "meets neither A1 nor A2"},
        {9000, 9000, std::nullopt, "meets neither A1 nor A2"},
        {5000, 1999, 20, "meets A1, not A2"},
    };
    for (const TCase& c : cases) {
        TRandomIops iops;
        iops.ReadIops = c.Reads;
        iops.WriteIops = c.Writes;
        EXPECT_EQ(AppClassLine(iops, c.Sustained),
                  "Random 4 KiB: " + std::to_string(int(c.Reads)) + " reads/s, " + std::to_string(int(c.Writes)) +
                      " writes/s; with the sustained write: " + c.Verdict);
    }
    TRandomIops failed;
    failed.Error = EIO;
    EXPECT_EQ(AppClassLine(failed, 20.0), "Random 4 KiB test failed: Input/output error");
    TRandomIops cancelled;
    cancelled.Cancelled = true;
    EXPECT_EQ(AppClassLine(cancelled, 20.0), "Random 4 KiB test cancelled");
}

TEST(SustainedWrite, IsTheSlowestWholeSliceAfterTheCacheBurst)
{
    // The first slice is the burst, faster or slower than the rest.
    EXPECT_DOUBLE_EQ(*SustainedWriteMBps(TrackOf({90, 12, 11, 14})), 11);
    EXPECT_DOUBLE_EQ(*SustainedWriteMBps(TrackOf({3, 12, 11, 14})), 11);
    // A slice the stage stopped in tells no sustained speed.
    EXPECT_DOUBLE_EQ(*SustainedWriteMBps(TrackOf({20, 12, 5, 14}, {2})), 12);
    EXPECT_DOUBLE_EQ(*SustainedWriteMBps(TrackOf({20, 12, 11, 0})), 11);
    // A card of one slice has nothing after it.
    EXPECT_DOUBLE_EQ(*SustainedWriteMBps(TrackOf({7})), 7);
    EXPECT_FALSE(SustainedWriteMBps(TrackOf({7, 0})));
    EXPECT_FALSE(SustainedWriteMBps(TSpeedTrack()));
}

TEST(SpeedSamplesCsv, OneRowPerSliceWithADotWhateverTheLocale)
{
    TCardSpeed speed;
    speed.Write = TrackOf({10.5, 20.25, 0});
    speed.Read = TrackOf({40, 0, 0});
    // A locale with a decimal comma, where the system has one.
    const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string csv = SpeedSamplesCsv(speed);
    std::setlocale(LC_ALL, "C");
    if (!comma)
        std::cout << "no de_DE.UTF-8 locale here: the CSV was written in the C locale\n";
    EXPECT_EQ(csv, "offset_bytes,length_bytes,write_MBps,read_MBps\n"
                   "0,1048576,10.500,40.000\n"
                   "1048576,1048576,20.250,\n"
                   "2097152,1048576,,\n");
    // Stage 1 never ran: the rows still cover the card the reads measured.
    TCardSpeed readOnly;
    readOnly.Read = TrackOf({40});
    EXPECT_EQ(SpeedSamplesCsv(readOnly), "offset_bytes,length_bytes,write_MBps,read_MBps\n0,1048576,,40.000\n");
}

TCardSpeed BurstCard()
{
    TCardSpeed speed;
    speed.Write = TSpeedTrack(int64_t{8} << 30); // 256 slices of 32 MiB
    speed.Read = TSpeedTrack(int64_t{8} << 30);
    for (int64_t at = 0; at < (int64_t{8} << 30); at += 4 * kMiB) {
        speed.Write.Add(at, 4 * kMiB, 4 * kMiB / 1e6 / (at < 64 * kMiB ? 80.0 : 14.0));
        if (at < (int64_t{6} << 30)) // stage 2 stopped at 6 GiB
            speed.Read.Add(at, 4 * kMiB, 4 * kMiB / 1e6 / 45.0);
    }
    return speed;
}

TEST(SpeedChart, HasBothAxesAndAPointPerMeasuredSliceAndBurstPoint)
{
    const TCardSpeed speed = BurstCard();
    const TChartDrawing drawing = LayOutSpeedChart(speed, 800, 560);
    ASSERT_EQ(drawing.Panels.size(), 2u);
    const TChartPanel& positions = drawing.Panels[0];
    EXPECT_EQ(positions.XLabels, (std::vector<std::string>{"0", "1 GB", "2 GB", "3 GB", "4 GB", "5 GB", "6 GB",
                                                          "7 GB", "8 GB"}));
    EXPECT_EQ(positions.YLabels.front(), "0");
    EXPECT_GE(positions.YLabels.size(), 3u);
    ASSERT_EQ(drawing.Series.size(), 3u);
    EXPECT_EQ(drawing.Series[0].Points.size(), 256u); // write
    EXPECT_EQ(drawing.Series[1].Points.size(), 192u); // read, up to 6 GiB
    EXPECT_EQ(drawing.Series[2].Points.size(), speed.Write.Burst().size());
    for (const auto& series : drawing.Series)
        for (const auto& [x, y] : series.Points) {
            const TChartPanel& p = &series == &drawing.Series[2] ? drawing.Panels[1] : positions;
            EXPECT_TRUE(x >= p.Left && x <= p.Right && y >= p.Top && y <= p.Bottom) << series.Name;
        }
    // Every panel has its two axes in ink.
    for (const TChartPanel& p : drawing.Panels) {
        const auto has = [&](double x1, double y1, double x2, double y2) {
            return std::any_of(drawing.Lines.begin(), drawing.Lines.end(), [&](const TChartLine& l) {
                return l.Color == kChartInk && l.X1 == x1 && l.Y1 == y1 && l.X2 == x2 && l.Y2 == y2;
            });
        };
        EXPECT_TRUE(has(p.Left, p.Bottom, p.Right, p.Bottom));
        EXPECT_TRUE(has(p.Left, p.Top, p.Left, p.Bottom));
    }
}

TEST(SpeedChart, SvgPassesXmllint)
{
    TTempDir dir;
    const std::string path = dir / "chart.svg";
    const TCardSpeed speeds[] = {BurstCard(), TCardSpeed{}};
    for (const TCardSpeed& speed : speeds) {
        const std::string svg = SpeedChartSvg(LayOutSpeedChart(speed, kSvgChartWidth, kSvgChartHeight));
        WriteFileBytes(path, std::vector<uint8_t>(svg.begin(), svg.end()));
        std::string output;
        EXPECT_EQ(RunCommand("xmllint --noout " + path + " 2>&1", &output), 0) << output;
        EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    }
}

} // namespace
