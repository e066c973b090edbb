#pragma once
// A progress bar that can run as a marquee: a block sliding through the bar
// for work whose amount is unknown.
#include <QProgressBar>

class QTimer;

class TKivProgressBarIndeterminate : public QProgressBar {
    Q_OBJECT
public:
    explicit TKivProgressBarIndeterminate(QWidget* parent = nullptr);

    bool Marquee() const { return FMarquee; }
    // Starts or stops the animation, stepping every MarqueeUpdate ms as it
    // stands at this moment.
    void SetMarquee(bool marquee);
    int MarqueeUpdate() const { return FMarqueeUpdate; }
    void SetMarqueeUpdate(int milliseconds) { FMarqueeUpdate = milliseconds; }

    // The timer that moves the block; its interval is the one in force.
    QTimer* MarqueeTimer() const { return FTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FMarquee = false;
    int FMarqueeUpdate = 200;
    int FStep = 0;
    QTimer* FTimer;
};
