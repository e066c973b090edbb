#include "app/Application.h"
#include "app/form_Main.h"
#include "platform/DriveTable.h"
#include "platform/OSError.h"
#include "platform/Translation.h"
#include "ui/QtEngineHost.h"

#include <QMessageBox>

int main(int argc, char** argv)
{
    platform::InitTranslation();
    TApplication app(argc, argv);
    TQtEngineHost host;
    SetHost(&host);
    // A malformed drive table is refused at once rather than falling back to
    // the system's real drives.
    try {
        platform::LoadDriveTable();
    } catch (const platform::EDriveConfigError& error) {
        TApplication::HandleException(error.what());
        return 2;
    }
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
