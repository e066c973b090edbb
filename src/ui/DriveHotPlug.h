#pragma once
// Tells the drive lists that drives came or went. The kernel's uevents for
// block devices are read as they arrive (a socket notifier, never a poll)
// and passed on shortly after the first of a burst, so a card with three
// partitions refreshes a list once, well within a second of being put in.
#include "platform/UeventMonitor.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

class TDriveHotPlug : public QObject {
    Q_OBJECT
public:
    // The program's one listener, made on first use and owned by the
    // application. Where the system gives no uevents (some sandboxes) it
    // stays silent and the lists stay as they were filled.
    static TDriveHotPlug& Instance();

    // Listens to this monitor from now on, in place of the kernel: tests
    // inject their messages through a socket pair.
    void Listen(platform::TUeventMonitor monitor);

    // How long after the first event of a burst the lists hear of it.
    static constexpr int kSettleMilliseconds = 150;

signals:
    void DrivesChanged();

private:
    explicit TDriveHotPlug(QObject* parent);
    void Readable();

    std::unique_ptr<platform::TUeventMonitor> FMonitor;
    QSocketNotifier* FNotifier = nullptr;
    QTimer FSettle;
};
