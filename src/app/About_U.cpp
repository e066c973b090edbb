/*
 * Builds and runs the About box. The constructor creates the widgets, lays them out and then calls
 * FormCreate, which fills in the title, icon and a read-only description drawn in the form's
 * colours. FormShow gives OK the focus and sets the version text. The link points at the README
 * that ReadmePath finds. When the desktop cannot open it, ShowReadmePath reveals a read-only line
 * holding the file's path and grows the box to make room for it. ShowAboutDialog runs the box
 * modally and frees it when it closes.
 */
#include "app/About_U.h"

#include "platform/Installation.h"
#include "storage/Version.h"
#include "ui/KivStdCtrls.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <sys/stat.h>

namespace {

// A sunken horizontal rule two pixels high, used to separate the sections of the box.
QFrame* Separator(QWidget* parent, const char* name)
{
    auto* line = Named(new QFrame(parent), name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    return line;
}

} // namespace

std::string ReadmePath(const std::string& executable)
{
    // An installed README is looked for first, so it wins over a copy beside the executable.
    if (const auto installed = platform::InstalledFile("share/doc/drivewright/README.md", executable))
        return *installed;
    const auto slash = executable.rfind('/');
    // A bare name with no slash has no folder to look in.
    if (slash == std::string::npos)
        return {};
    // A bin folder is an installation's: a README there is not ours.
    const std::string folder = executable.substr(0, slash);
    // For example, /opt/build/drivewright looks for /opt/build/README.md, while
    // /usr/bin/drivewright stops here when no installed copy was found.
    if (folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/bin") == 0)
        return {};
    const std::string beside = folder + "/README.md";
    struct stat st {};
    // A missing entry, or a directory or other non-regular file named README.md, gives an empty
    // path.
    if (::stat(beside.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return beside;
}

TAbout_F::TAbout_F(QWidget* parent) : TKivForm(parent)
{
    setObjectName("About_F");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    imIcon = Named(new QLabel(this), "imIcon");
    imIcon->setFixedSize(32, 32);
    imIcon->setScaledContents(true);
    lblTitle = Named(new QLabel(this), "lblTitle");
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(16);
    lblTitle->setFont(titleFont);
    lblAppID = Named(new QLabel(this), "lblAppID");
    Label4 = Named(new QLabel(tr("By the Drivewright project"), this), "Label4");
    reBlub = Named(new QPlainTextEdit(this), "reBlub");
    Panel1 = Separator(this, "Panel1");
    Panel2 = Separator(this, "Panel2");
    KivURLLabel1 = Named(new TKivURLLabel(this), "KivURLLabel1");
    KivURLLabel1->setText(tr("The Drivewright project's README"));
    const std::string readme = ReadmePath(platform::ExecutablePath());
    if (!readme.empty())
        KivURLLabel1->SetURL(QUrl::fromLocalFile(QString::fromLocal8Bit(readme.c_str())).toString());
    // If no program opens the link, the file's path is shown in edReadme instead.
    connect(KivURLLabel1, &TKivURLLabel::OpenFailed, this, &TAbout_F::ShowReadmePath);
    edReadme = Named(new QLineEdit(this), "edReadme");
    edReadme->setReadOnly(true);
    // It stays hidden until ShowReadmePath needs it; a hidden widget takes no room in the layout.
    edReadme->setVisible(false);
    pbOK = Named(new QPushButton(tr("&OK"), this), "pbOK");
    pbOK->setDefault(true);
    pbOK->setFixedSize(75, 25);
    // OK is the default and, through the dialog's Escape, the cancel button.
    connect(pbOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(lblTitle);
    heading->addWidget(lblAppID);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(imIcon, 0, Qt::AlignTop);
    top->addLayout(heading, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(KivURLLabel1, 1, Qt::AlignVCenter);
    bottom->addWidget(pbOK);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(Panel1);
    layout->addWidget(Label4);
    layout->addWidget(reBlub, 1); // grows with the window
    layout->addWidget(Panel2);
    layout->addLayout(bottom);
    layout->addWidget(edReadme);

    resize(319, 210);
    setMinimumSize(280, 190);
    // This runs last, after every widget that FormCreate touches has been created.
    FormCreate();
}

void TAbout_F::FormCreate()
{
    const QString title = QApplication::applicationDisplayName();
    setWindowTitle(tr("About %1").arg(title));
    lblTitle->setText(title);
    imIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    // Plain text in the form's colour, without frame or scroll bars, not editable.
    reBlub->setFrameShape(QFrame::NoFrame);
    reBlub->setReadOnly(true);
    // The widget is disabled as well as read-only. Because the palette below also sets the
    // Disabled group, the text still shows in the window-text colour instead of greyed out.
    reBlub->setEnabled(false);
    reBlub->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reBlub->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = reBlub->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Each group gets the button colour as its base and the active window-text colour as its
        // text, so the description looks the same whether the box is active or inactive.
        colours.setColor(group, QPalette::Base, palette().color(QPalette::Button));
        colours.setColor(group, QPalette::Text, palette().color(QPalette::Active, QPalette::WindowText));
    }
    reBlub->setPalette(colours);
    reBlub->setPlainText(tr("Drivewright is a straightforward application that is intended for use with flash "
                            "cards/USB drives, allowing them to be backed up/restored with ease."));
}

void TAbout_F::FormShow()
{
    // OK starts with the focus, so Enter closes the box; Tab reaches the link.
    pbOK->setFocus(Qt::OtherFocusReason);
    // The version text reads the same in every language.
    lblAppID->setText(QString::fromStdString("v" + GetFileVersionText("")));
}

void TAbout_F::ShowReadmePath()
{
    // Only the first failed open shows the line and grows the box; any later failure returns here,
    // so the box never grows twice.
    if (edReadme->isVisible())
        return;
    // The URL was built with fromLocalFile, so toLocalFile gives back the plain path.
    edReadme->setText(QUrl(KivURLLabel1->URL()).toLocalFile());
    edReadme->setToolTip(tr("No program on this desktop opens the README; its file is here."));
    edReadme->setCursorPosition(0);
    // The box grows by the new line, so the description keeps its room.
    resize(width(), height() + edReadme->sizeHint().height() + layout()->spacing());
    edReadme->setVisible(true);
    edReadme->setFocus();
    edReadme->selectAll();
}

void ShowAboutDialog()
{
    // The dialog has no parent to own it, so the unique_ptr deletes it once exec returns.
    const auto dialog = std::make_unique<TAbout_F>(nullptr);
    dialog->exec();
}
