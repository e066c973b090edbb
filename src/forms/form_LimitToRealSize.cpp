#include "forms/form_LimitToRealSize.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TfrmLimitToRealSize::TfrmLimitToRealSize(QWidget* parent, char letter) : TKivForm(parent)
{
    setObjectName("frmLimitToRealSize");
    setWindowTitle(tr("Limit to Real Size"));
    setFont(QFont("Tahoma", 8));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lbExplain = Named(new QLabel(tr("Drive %1: is probed again for its real capacity. Then its disk gets a new "
                                         "partition table with one partition up to that size, and a new file "
                                         "system: ALL data on the disk will be lost. You are asked before anything "
                                         "is written.")
                                     .arg(QChar(letter)),
                                 this),
                      "lbExplain");
    lbExplain->setWordWrap(true);
    lbFileSystem = Named(new QLabel(tr("&File system:"), this), "lbFileSystem");
    cbFileSystem = Named(new QComboBox(this), "cbFileSystem");
    for (const TLimitFs fs : {TLimitFs::lfVfat, TLimitFs::lfExfat, TLimitFs::lfExt4})
        cbFileSystem->addItem(QString::fromStdString(LimitFsText(fs)), static_cast<int>(fs));
    lbFileSystem->setBuddy(cbFileSystem);
    lbLabel = Named(new QLabel(tr("&Label:"), this), "lbLabel");
    edLabel = Named(new QLineEdit(this), "edLabel");
    lbLabel->setBuddy(edLabel);
    lbProblem = Named(new QLabel(this), "lbProblem");
    lbProblem->setWordWrap(true);
    QPalette warning = lbProblem->palette();
    warning.setColor(lbProblem->foregroundRole(), Qt::red);
    lbProblem->setPalette(warning);
    lbProblem->setVisible(false);
    pbOK = Named(new QPushButton(tr("&OK"), this), "pbOK");
    pbOK->setDefault(true);
    pbOK->setFixedSize(75, 25);
    pbCancel = Named(new QPushButton(tr("&Cancel"), this), "pbCancel");
    pbCancel->setAutoDefault(false);
    pbCancel->setFixedSize(75, 25);

    auto* fields = new QGridLayout;
    fields->addWidget(lbFileSystem, 0, 0);
    fields->addWidget(cbFileSystem, 0, 1);
    fields->addWidget(lbLabel, 1, 0);
    fields->addWidget(edLabel, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pbOK);
    buttons->addWidget(pbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(lbExplain);
    layout->addLayout(fields);
    layout->addWidget(lbProblem);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // As designed, or taller where a translated explanation takes more lines.
    resize(320, std::max(170, layout->totalHeightForWidth(320)));

    connect(pbOK, &QPushButton::clicked, this, &TfrmLimitToRealSize::pbOKClick);
    connect(pbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TLimitFs TfrmLimitToRealSize::FileSystem() const
{
    return static_cast<TLimitFs>(cbFileSystem->currentData().toInt());
}

std::string TfrmLimitToRealSize::Label() const
{
    return edLabel->text().toStdString();
}

void TfrmLimitToRealSize::pbOKClick()
{
    // A label the file system cannot take is said here, not after the probe.
    if (const auto problem = LimitLabelProblem(FileSystem(), Label())) {
        lbProblem->setText(QString::fromStdString(*problem));
        lbProblem->setVisible(true);
        edLabel->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

bool AskLimitToRealSize(QWidget* parent, char letter, TLimitChoice& choice)
{
    TfrmLimitToRealSize dialog(parent, letter);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice.Fs = dialog.FileSystem();
    choice.Label = dialog.Label();
    return true;
}
