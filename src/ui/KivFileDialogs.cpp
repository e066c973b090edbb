#include "ui/KivFileDialogs.h"

#include "engine/HostMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <sys/stat.h>

namespace {

TKivOpenDialog::TRunner& Runner()
{
    static TKivOpenDialog::TRunner runner;
    return runner;
}

// The folder of the file last chosen in this run; nothing is kept between runs.
std::string& LastFolder()
{
    static std::string folder;
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a dialog with no folder of its own opens: the folder last used, or
// the home folder. Not the current directory: started from a terminal or
// make, that is wherever the program happened to be started.
std::string DefaultStartFolder()
{
    if (IsFolder(LastFolder()))
        return LastFolder();
    return QDir::homePath().toLocal8Bit().toStdString();
}

void RememberFolderOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    if (fileName.empty() || fileName[0] != '/' || slash == std::string::npos)
        return;
    LastFolder() = slash == 0 ? "/" : fileName.substr(0, slash);
}

// Qt sizes the detail columns for short sizes and types ("mp3Folder"); image
// files show "128.00 MiB" and "Raw disk image".
void WidenDetailColumns(QFileDialog& qt)
{
    auto* details = qt.findChild<QTreeView*>();
    if (!details)
        return; // the desktop's own dialog
    QHeaderView* header = details->header();
    const QFontMetrics metrics(details->font());
    const int padding = 3 * metrics.averageCharWidth();
    const QString date = QLocale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    const QString widest[] = {QString(32, 'n'), "1023.99 MiB", "ISO-9660 CD-ROM image", date};
    int total = 0;
    for (int column = 0; column < header->count() && column < 4; ++column) {
        header->resizeSection(column, metrics.horizontalAdvance(widest[column]) + padding);
        total += header->sectionSize(column);
    }
    // Beside the columns: the side bar, a scroll bar and the frames.
    qt.resize(std::max(qt.width(), total + 22 * metrics.averageCharWidth()),
              std::max(qt.height(), 34 * metrics.height()));
}

bool RunQtDialog(TKivOpenDialog& dialog)
{
    QFileDialog qt;
    SetUpQtFileDialog(qt, dialog);
    if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty())
        return false;
    dialog.FileName = qt.selectedFiles().first().toLocal8Bit().toStdString();
    return true;
}

} // namespace

void SetUpQtFileDialog(QFileDialog& qt, const TKivOpenDialog& dialog)
{
    qt.setAcceptMode(dialog.IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    qt.setFileMode(dialog.Options & ofFileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    QString pending;
    int index = 0;
    for (const QString& part : QString::fromLocal8Bit(dialog.Filter.c_str()).split('|')) {
        if (index++ % 2 == 0) {
            pending = part;
            continue;
        }
        filters << QString::fromStdString(QtNameFilterOf(pending.toStdString(), part.toStdString()));
    }
    if (!filters.isEmpty()) {
        // The descriptions name their patterns themselves where they want
        // them shown: Qt's own "(patterns)" would repeat them.
        qt.setOption(QFileDialog::HideNameFilterDetails);
        qt.setNameFilters(filters);
        if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
            qt.selectNameFilter(filters[dialog.FilterIndex - 1]);
    }
    if (!dialog.InitialDir.empty())
        qt.setDirectory(QString::fromLocal8Bit(dialog.InitialDir.c_str()));
    if (!dialog.FileName.empty())
        qt.selectFile(QString::fromLocal8Bit(dialog.FileName.c_str()));
    qt.setDefaultSuffix(QString::fromLocal8Bit(dialog.DefaultExt.c_str()));
    WidenDetailColumns(qt);
}

void TKivOpenDialog::SetRunner(TRunner runner)
{
    Runner() = std::move(runner);
}

bool TKivOpenDialog::Execute()
{
    const std::string saved = GetWorkingDirectory();
    if (InitialDir.empty())
        InitialDir = DefaultStartFolder();
    const bool chosen = Runner() ? Runner()(*this) : RunQtDialog(*this);
    if (PreserveCWD)
        SetWorkingDirectory(saved);
    if (chosen)
        RememberFolderOf(FileName);
    return chosen;
}

void PrepareFileDialog(TKivOpenDialog& dialog, const std::string& path)
{
    const TFileDialogStart start = SplitDialogPath(path);
    dialog.FileName = start.FileName;
    dialog.InitialDir = start.InitialDir;
    if (!dialog.IsSaveDialog())
        dialog.Options |= ofPathMustExist | ofFileMustExist;
}

std::string QtNameFilterOf(const std::string& description, const std::string& patterns)
{
    std::string spaced;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        // On Linux many names have no dot at all.
        if (pattern == "*.*")
            pattern = "*";
        if (!pattern.empty())
            spaced += (spaced.empty() ? "" : " ") + pattern;
        start = end + 1;
    }
    return description + " (" + spaced + ")";
}
