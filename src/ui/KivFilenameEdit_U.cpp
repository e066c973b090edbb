/*
 * Lays out a line edit beside a square browse button as tall as the edit, and passes the frame's
 * focus and enabled state to them. Browsing copies the frame's directory, filter and extension
 * settings into the open or save dialog chosen by FilenameEditType. It presets that dialog from
 * the current text and writes a chosen name back, which fires OnChange through textChanged.
 */
#include "ui/KivFilenameEdit_U.h"

#include "ui/ControlTree.h"
#include "engine/HostMessages.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

TKivFilenameEdit::TKivFilenameEdit(QWidget* parent) : TKivFrame(parent)
{
    setObjectName("KivFilenameEdit");
    edFilename = new QLineEdit(this);
    edFilename->setObjectName("edFilename");
    pbBrowse = new QPushButton("...", this);
    pbBrowse->setObjectName("pbBrowse");
    pbBrowse->setAutoDefault(false);
    // "..." says nothing when read out.
    pbBrowse->setAccessibleName(tr("Browse"));
    pbBrowse->setToolTip(tr("Browse"));
    // The frame restores the working directory itself, around the whole browse.
    OpenDialog1.PreserveCWD = false;
    SaveDialog1.PreserveCWD = false;

    edFilename->clear();
    // The edit's preferred height becomes the frame's fixed height, so the frame cannot be
    // stretched vertically.
    const int height = edFilename->sizeHint().height();
    edFilename->resize(edFilename->width(), height);
    setMinimumHeight(height);
    setMaximumHeight(height);
    resize(width(), height);
    LayoutControls();
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(nullptr);

    connect(edFilename, &QLineEdit::textChanged, this, &TKivFilenameEdit::edFilenameChange);
    connect(pbBrowse, &QPushButton::clicked, this, &TKivFilenameEdit::pbBrowseClick);
    Loaded();
}

std::string TKivFilenameEdit::Filename() const
{
    return edFilename->text().toLocal8Bit().toStdString();
}

void TKivFilenameEdit::SetFilename(const std::string& name)
{
    edFilename->setText(QString::fromLocal8Bit(name.c_str()));
}

void TKivFilenameEdit::SetTabStop(bool tabStop)
{
    setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

void TKivFilenameEdit::LayoutControls()
{
    const int side = edFilename->height();
    pbBrowse->resize(side, side); // a square button as high as the edit
    // A 200-pixel frame with a 21-pixel edit gives a 21-pixel square button and an edit 174 wide,
    // with the button at x 179. The width is clamped to 0 when the frame is narrower than the
    // button plus the 5-pixel gap.
    edFilename->setGeometry(0, 0, std::max(0, width() - pbBrowse->width() - 5), side);
    pbBrowse->move(edFilename->width() + 5, 0);
}

void TKivFilenameEdit::resizeEvent(QResizeEvent* event)
{
    TKivFrame::resizeEvent(event);
    LayoutControls();
}

void TKivFilenameEdit::focusInEvent(QFocusEvent* event)
{
    TKivFrame::focusInEvent(event);
    // Focus that reaches the frame goes on to the edit, unless the button already holds it.
    if (!pbBrowse->hasFocus())
        edFilename->setFocus(event->reason());
}

void TKivFilenameEdit::changeEvent(QEvent* event)
{
    TKivFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        SetControlTreeEnabled(edFilename, isEnabled(), true);
        SetControlTreeEnabled(pbBrowse, isEnabled(), true);
    }
}

void TKivFilenameEdit::edFilenameChange()
{
    if (OnChange)
        OnChange(this);
}

void TKivFilenameEdit::pbBrowseClick()
{
    if (FilenameEditType == fetSave)
        Browse(SaveDialog1);
    else
        Browse(OpenDialog1);
}

void TKivFilenameEdit::Browse(TKivOpenDialog& dialog)
{
    const std::string saved = GetWorkingDirectory();
    // Its destructor puts the directory back even when PrepareFileDialog or Execute throws.
    struct TRestore {
        std::string Dir;
        ~TRestore() { SetWorkingDirectory(Dir); }
    } restore{saved};
    dialog.InitialDir = InitialDir;
    dialog.Filter = Filter;
    dialog.FilterIndex = FilterIndex;
    dialog.DefaultExt = DefaultExt;
    // This replaces InitialDir and FileName with the parts split from the current text. When
    // InitialDir ends up empty, Execute picks its own start folder.
    PrepareFileDialog(dialog, Filename());
    // Only a chosen file changes the text; a cancelled dialog leaves it as it was.
    if (dialog.Execute())
        SetFilename(dialog.FileName);
}
