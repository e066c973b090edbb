#include "ui/KivFileDialogs.h"

#include "engine/KivDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace {

TKivOpenDialog::TRunner& Runner()
{
    static TKivOpenDialog::TRunner runner;
    return runner;
}

bool RunQtDialog(TKivOpenDialog& dialog)
{
    QFileDialog qt;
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
        qt.setNameFilters(filters);
        if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
            qt.selectNameFilter(filters[dialog.FilterIndex - 1]);
    }
    if (!dialog.InitialDir.empty())
        qt.setDirectory(QString::fromLocal8Bit(dialog.InitialDir.c_str()));
    if (!dialog.FileName.empty())
        qt.selectFile(QString::fromLocal8Bit(dialog.FileName.c_str()));
    qt.setDefaultSuffix(QString::fromLocal8Bit(dialog.DefaultExt.c_str()));
    if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty())
        return false;
    dialog.FileName = qt.selectedFiles().first().toLocal8Bit().toStdString();
    return true;
}

} // namespace

void TKivOpenDialog::SetRunner(TRunner runner)
{
    Runner() = std::move(runner);
}

bool TKivOpenDialog::Execute()
{
    const std::string saved = GetWorkingDirectory();
    const bool chosen = Runner() ? Runner()(*this) : RunQtDialog(*this);
    if (PreserveCWD)
        SetWorkingDirectory(saved);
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
    std::string spaced = patterns;
    for (char& c : spaced)
        if (c == ';')
            c = ' ';
    return description + " (" + spaced + ")";
}
