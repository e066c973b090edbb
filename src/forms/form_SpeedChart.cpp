#include "forms/form_SpeedChart.h"

#include "storage/KivError.h"
#include "ui/KivFileDialogs.h"
#include "verify/VerifyJob.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor ColorOf(const TChartColor& color)
{
    return {color.R, color.G, color.B};
}

} // namespace

void PaintSpeedChart(QPainter& painter, const TChartDrawing& drawing)
{
    painter.save();
    painter.fillRect(QRectF(0, 0, drawing.Width, drawing.Height), Qt::white);
    // Axes and grid crisp, one pixel wide; the series smooth.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& line : drawing.Lines) {
        painter.setPen(QPen(ColorOf(line.Color), line.Width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(line.X1, line.Y1), QPointF(line.X2, line.Y2));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& series : drawing.Series) {
        const QColor color = ColorOf(series.Color);
        QPolygonF points;
        for (const auto& [x, y] : series.Points)
            points << QPointF(x, y);
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points);
        painter.setBrush(color);
        for (const QPointF& point : points)
            painter.drawEllipse(point, 2, 2);
    }
    painter.setPen(Qt::black);
    for (const auto& text : drawing.Texts) {
        QFont font = painter.font();
        font.setPixelSize(static_cast<int>(text.Size));
        font.setBold(text.Bold);
        painter.setFont(font);
        const QString words = QString::fromUtf8(text.Text.c_str());
        const double width = QFontMetricsF(font).horizontalAdvance(words);
        const double shift = text.Anchor == TChartAnchor::caStart    ? 0
                             : text.Anchor == TChartAnchor::caMiddle ? width / 2
                                                                     : width;
        painter.save();
        painter.translate(text.X, text.Y);
        if (text.Vertical)
            painter.rotate(-90);
        painter.drawText(QPointF(-shift, 0), words);
        painter.restore();
    }
    painter.restore();
}

QImage SpeedChartImage(const TCardSpeed& speed, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintSpeedChart(painter, LayOutSpeedChart(speed, size.width(), size.height()));
    return image;
}

TSpeedChartView::TSpeedChartView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(360, 260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TSpeedChartView::SetSpeed(const TCardSpeed& speed)
{
    FSpeed = speed;
    update();
}

void TSpeedChartView::paintEvent(QPaintEvent*)
{
    FDrawing = LayOutSpeedChart(FSpeed, width(), height());
    QPainter painter(this);
    PaintSpeedChart(painter, FDrawing);
}

TfrmSpeedChart::TfrmSpeedChart(QWidget* parent) : TKivForm(parent)
{
    setObjectName("frmSpeedChart");
    setWindowTitle(tr("Speed Chart"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setModal(false);
    imChart = Named(new TSpeedChartView(this), "imChart");
    pbSave = Named(new QPushButton(tr("&Save..."), this), "pbSave");
    pbSave->setAutoDefault(false);
    pbSave->setFixedSize(75, 25);
    pbClose = Named(new QPushButton(tr("&Close"), this), "pbClose");
    pbClose->setAutoDefault(false);
    pbClose->setFixedSize(75, 25);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pbSave);
    buttons->addWidget(pbClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(imChart, 1);
    layout->addLayout(buttons);
    resize(680, 520);

    connect(pbSave, &QPushButton::clicked, this, &TfrmSpeedChart::pbSaveClick);
    connect(pbClose, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmSpeedChart::SetSpeed(const TCardSpeed& speed, char letter, double runDate)
{
    FLetter = letter;
    FRunDate = runDate;
    imChart->SetSpeed(speed);
}

void TfrmSpeedChart::pbSaveClick()
{
    TKivSaveDialog dialog;
    std::string name = VerifyReportFileName(FLetter, FRunDate);
    name.replace(0, 6, "speed");                    // "speed-E-2024-05-01.txt"
    name.replace(name.size() - 3, 3, "svg");
    dialog.FileName = name;
    dialog.Filter = tr("SVG image|*.svg|PNG image|*.png").toStdString();
    dialog.DefaultExt = "svg";
    if (!dialog.Execute())
        return;
    if (const auto problem = VerifyChartFileProblem(dialog.FileName, 0, true))
        throw EKivError(*problem);
    // The chart as the window shows it now.
    const QSize size = imChart->size();
    std::string bytes;
    if (IsPngFileName(dialog.FileName)) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        SpeedChartImage(imChart->Speed(), size).save(&buffer, "PNG");
        bytes.assign(png.constData(), static_cast<size_t>(png.size()));
    } else {
        bytes = SpeedChartSvg(LayOutSpeedChart(imChart->Speed(), size.width(), size.height()));
    }
    SaveVerifyFile(dialog.FileName, bytes, "chart");
}
