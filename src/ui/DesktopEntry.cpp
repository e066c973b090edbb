#include "ui/DesktopEntry.h"

#include <QIcon>

const char* const kDesktopAppId = DW_APP_ID;

QIcon ProgramIcon()
{
    // The pictures live in a static library whose resource object nothing
    // else refers to, so it is registered here, before first use.
    static const bool registered = [] {
        Q_INIT_RESOURCE(ProgramIcon);
        return true;
    }();
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/drivewright-%1.png").arg(size), QSize(size, size));
    return icon;
}
