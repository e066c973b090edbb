/*
 * Fills plain combo boxes with the removable drive list, keeping each drive's identity under
 * kDriveIdentityRole beside its escaped text. The first FillRemovableDriveList on a combo wires
 * its accessible description, and connects TDriveHotPlug's DrivesChanged to
 * RefreshRemovableDriveList, which refills and reselects by identity. ChosenDrive reads the letter
 * and the whole-card flag back from the item text and the identity from the role. PrintableText
 * and DriveDescription give the shown and spoken forms of a name. SetComboItemHeight wraps the
 * delegate the combo already has.
 */
#include "ui/DriveCombo.h"

#include "storage/DriveList.h"
#include "ui/DriveHotPlug.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QCoreApplication>

namespace {

// The Unicode embedding and override controls U+202A to U+202E and the isolates U+2066 to U+2069.
bool IsDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Draws with the combo's own delegate, so the list keeps the style's look;
// only the height is its own.
class TItemHeightDelegate : public QAbstractItemDelegate {
public:
    TItemHeightDelegate(QAbstractItemDelegate* drawer, int pixels, QObject* parent)
        : QAbstractItemDelegate(parent), FDrawer(drawer), FPixels(pixels)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        FDrawer->paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {FDrawer->sizeHint(option, index).width(), FPixels};
    }

private:
    QAbstractItemDelegate* FDrawer;
    int FPixels;
};

} // namespace

namespace {

void AddEntries(QComboBox* combo, const std::vector<TDriveListEntry>& entries)
{
    combo->clear();
    for (const auto& entry : entries) {
        combo->addItem(PrintableText(entry.Text));
        combo->setItemData(combo->count() - 1, QByteArray::fromStdString(entry.Identity), kDriveIdentityRole);
    }
    // Qt shows a placeholder whenever no item is selected: only an empty
    // list gets one, so a list with drives still reads as "choose one".
    combo->setPlaceholderText(entries.empty() ? QCoreApplication::translate("DriveCombo", "No removable drive")
                                              : QString());
    combo->setToolTip(entries.empty() ? QCoreApplication::translate(
                                            "DriveCombo",
                                            "No removable drive was found. A card or USB drive put in now appears here.")
                                      : QString());
}

} // namespace

void FillRemovableDriveList(QComboBox* combo)
{
    AddEntries(combo, RemovableDriveListEntries());
    combo->setCurrentIndex(-1);
    // The property marks a combo that is already wired, so a second fill only refills, without
    // connecting the signals twice.
    if (combo->property("dwFollowsDrives").toBool())
        return;
    combo->setProperty("dwFollowsDrives", true);
    const auto describe = [combo] {
        combo->setAccessibleDescription(combo->currentIndex() < 0 ? QString() : DriveDescription(combo->currentText()));
    };
    // Both connections use the combo as their context, so they end when the combo is destroyed.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, describe);
    describe();
    QObject::connect(&TDriveHotPlug::Instance(), &TDriveHotPlug::DrivesChanged, combo,
                     [combo] { RefreshRemovableDriveList(combo); });
}

void RefreshRemovableDriveList(QComboBox* combo)
{
    // Reselecting by identity rather than by index or text keeps a drive selected when it returns
    // under another letter. With nothing selected before the refresh, nothing is selected after
    // it.
    const QVariant chosen = combo->currentIndex() >= 0 ? combo->currentData(kDriveIdentityRole) : QVariant();
    AddEntries(combo, RemovableDriveListEntries());
    // findData gives -1 once the drive has gone, which clears the selection.
    combo->setCurrentIndex(chosen.isValid() ? combo->findData(chosen, kDriveIdentityRole) : -1);
}

TDriveChoice ChosenDrive(const QComboBox* combo)
{
    // No selection gives a default TDriveChoice.
    if (combo->currentIndex() < 0)
        return {};
    const std::string text = combo->currentText().toLocal8Bit().toStdString();
    return {DriveLetterOfItem(text), combo->currentData(kDriveIdentityRole).toByteArray().toStdString(),
            IsWholeCardItem(text)};
}

QString PrintableText(const std::string& text)
{
    const QString raw = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    QString shown;
    shown.reserve(raw.size());
    for (QChar c : raw) {
        const char16_t code = c.unicode();
        // Example: an ESC byte (0x1B, below 0x20) becomes the four characters "\x1b". C1 controls
        // from 0x7F to 0x9F take the same \x form.
        if (code == '\t')
            shown += "\\t";
        else if (code == '\n')
            shown += "\\n";
        else if (code == '\r')
            shown += "\\r";
        else if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            shown += QString("\\x%1").arg(int(code), 2, 16, QChar('0'));
        else if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph ||
                 IsDirectionControl(code))
            shown += QString("\\u%1").arg(int(code), 4, 16, QChar('0'));
        else
            shown += c;
    }
    return shown;
}

QString DriveDescription(const QString& itemText)
{
    // "E: [7 GB] PHOTOS": the letter, the size in brackets, then the label.
    const qsizetype open = itemText.indexOf('[');
    // The search starts at the '['. A missing '[' is rejected by the open < 0 test below, whatever
    // this search finds.
    const qsizetype close = itemText.indexOf(']', open);
    if (itemText.isEmpty() || open < 0 || close < 0)
        return itemText;
    // Example: "E: [7 GB] PHOTOS" gives the letter "E", the size "7 GB" and the label "PHOTOS".
    // The letter is simply the first character.
    const QString letter = itemText.left(1);
    const QString size = itemText.mid(open + 1, close - open - 1);
    const QString label = itemText.mid(close + 1).trimmed();
    if (label.isEmpty())
        return QCoreApplication::translate("DriveCombo", "Drive %1:, size %2, no label").arg(letter, size);
    return QCoreApplication::translate("DriveCombo", "Drive %1:, size %2, label %3").arg(letter, size, label);
}

void SetComboItemHeight(QComboBox* combo, int pixels)
{
    // The new delegate is parented to the combo and draws with whichever delegate was set before.
    // Calling this twice wraps the wrapper, and the outer height wins.
    combo->setItemDelegate(new TItemHeightDelegate(combo->itemDelegate(), pixels, combo));
}
