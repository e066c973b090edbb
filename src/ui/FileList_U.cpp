#include "ui/FileList_U.h"

#include "storage/PathNames.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>

namespace {

constexpr int kMargin = 8;
constexpr int kListTop = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kListBottomGap = 44; // from the list's foot to the window's, OK inside it

void ButtonFaceColours(QWidget* view)
{
    QPalette colours = view->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    view->setPalette(colours);
}

} // namespace

TFileList_F::TFileList_F(QWidget* parent) : TKivForm(parent)
{
    setObjectName("FileList_F");
    setWindowTitle(tr("Report"));
    lblTitle = Named(new QLabel(tr("This is a placeholder for the title of this report"), this), "lblTitle");
    lblTitle->setTextFormat(Qt::PlainText);
    pbOK = Named(new QPushButton(tr("&OK"), this), "pbOK");
    pbOK->setDefault(true);
    pnlPlaceholder = Named(new QFrame(this), "pnlPlaceholder");
    lbFiles = Named(new QListWidget(pnlPlaceholder), "lbFiles");
    ButtonFaceColours(lbFiles);
    lbFiles->hide();
    reReport = Named(new QTextEdit(pnlPlaceholder), "reReport");
    reReport->setReadOnly(true);
    // Read line by line with the keyboard's cursor, as a screen reader does.
    reReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reReport->setLineWrapMode(QTextEdit::NoWrap);
    reReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ButtonFaceColours(reReport);
    reReport->hide();
    // OK is the default button and, through the dialog's Escape, the cancel button too.
    connect(pbOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(443, 357);
    PlaceControls();
}

void TFileList_F::resizeEvent(QResizeEvent* event)
{
    TKivForm::resizeEvent(event);
    PlaceControls();
}

// The label stays at the top left, OK at the bottom right, and the list
// grows with the window.
void TFileList_F::PlaceControls()
{
    lblTitle->setGeometry(kMargin, 4, width() - 2 * kMargin, 16);
    pbOK->setGeometry(width() - kMargin - kButtonWidth, height() - kMargin - kButtonHeight, kButtonWidth,
                      kButtonHeight);
    pnlPlaceholder->setGeometry(kMargin, kListTop, width() - 2 * kMargin, height() - kListTop - kListBottomGap);
    lbFiles->setGeometry(pnlPlaceholder->rect());
    reReport->setGeometry(pnlPlaceholder->rect());
}

void TFileList_F::FormShow()
{
    pnlPlaceholder->setFrameShape(QFrame::NoFrame);
    PlaceControls();
    // A path whose bytes are no text in the user's encoding travels as bytes beside its text.
    for (int i = 0; i < lbFiles->count(); ++i) {
        QListWidgetItem* item = lbFiles->item(i);
        const QVariant bytes = item->data(kPathBytesRole);
        const std::string path =
            bytes.isValid() ? bytes.toByteArray().toStdString() : item->text().toLocal8Bit().toStdString();
        item->setText(QString::fromLocal8Bit(LongPathOf(path)));
    }
}
