// Runs one imaging job the way the desktop program does, through its real
// dialog, progress window and event processing on the offscreen platform,
// so bench_host.sh can time it against the same job on the command line.
// Questions are answered Yes and messages OK without showing a box. Prints
// the seconds from the click to the end of the job: starting Qt is not the
// job's cost.
//
//   dw_bench_host restore IMAGE.gz LETTER     restore dialog, decompressing
//   dw_bench_host copy SOURCE DEST BUFFER     advanced copy dialog, raw
#include "forms/form_AdvancedCopy.h"
#include "forms/form_BackupRestore.h"
#include "forms/frame_Location.h"
#include "ui/KivFilenameEdit_U.h"
#include "ui/QtEngineHost.h"
#include "ui/Spin64.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class TAnsweringHost : public TQtEngineHost {
public:
    int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        if (type == mtError) {
            std::fprintf(stderr, "%s\n", text.c_str());
            Failed = true;
        }
        return buttons & Buttons({mbYes}) ? mrYes : mrOk;
    }
    bool Failed = false;
};

using TClock = std::chrono::steady_clock;

// The seconds of the job itself, from the click on.
double JobSeconds = 0;

void Click(QPushButton* button)
{
    const auto start = TClock::now();
    button->click();
    JobSeconds = std::chrono::duration<double>(TClock::now() - start).count();
}

int Restore(const std::string& image, char letter)
{
    TfrmBackupRestore form;
    form.RestoreMode = true;
    form.show();
    form.KivFilenameEdit1->edFilename->setText(QString::fromStdString(image));
    for (int i = 0; i < form.cbDrive->count(); ++i)
        if (form.cbDrive->itemText(i).startsWith(QChar(letter)))
            form.cbDrive->setCurrentIndex(i);
    form.ckDecompress->setChecked(true);
    Click(form.pbGo);
    return form.result() == QDialog::Accepted ? 0 : 1;
}

int Copy(const std::string& source, const std::string& destination, int64_t buffer)
{
    Tfrm_AdvancedCopy form;
    form.show();
    form.fmeLocationSrc->rbFile->setChecked(true);
    form.fmeLocationSrc->KivFilenameEdit1->edFilename->setText(QString::fromStdString(source));
    form.fmeLocationDest->rbFile->setChecked(true);
    form.fmeLocationDest->KivFilenameEdit1->edFilename->setText(QString::fromStdString(destination));
    form.seBlockSize->SetValue(buffer);
    Click(form.pbCopy);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TAnsweringHost host;
    TScopedHost hostInForce(host);
    const std::string job = argc > 1 ? argv[1] : "";
    int status = 2;
    if (job == "restore" && argc == 4)
        status = Restore(argv[2], argv[3][0]);
    else if (job == "copy" && argc == 5)
        status = Copy(argv[2], argv[3], std::atoll(argv[4]));
    else
        std::fprintf(stderr, "usage: %s restore IMAGE.gz LETTER | copy SOURCE DEST BUFFER\n", argv[0]);
    std::printf("%.3f\n", JobSeconds);
    return host.Failed ? 1 : status;
}
