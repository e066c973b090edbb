#include "ui/DriveHotPlug.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

TDriveHotPlug& TDriveHotPlug::Instance()
{
    static QPointer<TDriveHotPlug> instance;
    if (!instance) {
        instance = new TDriveHotPlug(QCoreApplication::instance());
        try {
            instance->Listen(platform::TUeventMonitor::OpenKernel());
        } catch (const std::exception&) {
            // no uevents here: the lists keep what they were filled with
        }
    }
    return *instance;
}

TDriveHotPlug::TDriveHotPlug(QObject* parent) : QObject(parent)
{
    FSettle.setSingleShot(true);
    FSettle.setInterval(kSettleMilliseconds);
    connect(&FSettle, &QTimer::timeout, this, &TDriveHotPlug::DrivesChanged);
}

void TDriveHotPlug::Listen(platform::TUeventMonitor monitor)
{
    delete FNotifier;
    FMonitor = std::make_unique<platform::TUeventMonitor>(std::move(monitor));
    FNotifier = new QSocketNotifier(FMonitor->Fd(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TDriveHotPlug::Readable);
}

void TDriveHotPlug::Readable()
{
    // Events that come while the timer runs join its refresh; it is not
    // restarted, so a steady stream of events cannot hold the lists back.
    if (FMonitor->DrainBlockEvents() && !FSettle.isActive())
        FSettle.start();
}
