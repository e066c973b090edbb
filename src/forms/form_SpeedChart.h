#pragma once
// The speed chart of the last capacity verification in a window of its own:
// write and read speed along the card and the cache burst, as the chart
// layout of verify/SpeedChart.h gives them, drawn with QPainter at the
// window's size. Save writes the chart as SVG or PNG.
#include "ui/KivForms.h"
#include "verify/CardSpeed.h"
#include "verify/SpeedChart.h"

#include <QImage>
#include <QWidget>

class QPainter;
class QPushButton;

// Paints drawing with its top left at the painter's origin.
void PaintSpeedChart(QPainter& painter, const TChartDrawing& drawing);

// The chart of speed as an image of size pixels.
QImage SpeedChartImage(const TCardSpeed& speed, QSize size);

// The chart, laid out anew for every size it is given.
class TSpeedChartView : public QWidget {
    Q_OBJECT
public:
    explicit TSpeedChartView(QWidget* parent = nullptr);
    void SetSpeed(const TCardSpeed& speed);
    const TCardSpeed& Speed() const { return FSpeed; }
    // The layout last painted.
    const TChartDrawing& Drawing() const { return FDrawing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TCardSpeed FSpeed;
    TChartDrawing FDrawing;
};

class TfrmSpeedChart : public TKivForm {
    Q_OBJECT
public:
    // A window of parent's family, so it stays above it and takes input
    // while parent runs modally.
    explicit TfrmSpeedChart(QWidget* parent);

    // Shows speed, from the drive letter's run (for the name Save offers).
    void SetSpeed(const TCardSpeed& speed, char letter, double runDate);

    TSpeedChartView* imChart;
    QPushButton* pbSave;
    QPushButton* pbClose;

private:
    void pbSaveClick();

    char FLetter = 0;
    double FRunDate = 0;
};
