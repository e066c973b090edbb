#include "ui/CompressionCombo.h"

#include <QComboBox>

// The items show the level's name in the user's language and carry the
// level itself, so nothing reads a level back from a caption.
void FillCompressionLevelCombo(QComboBox* combo, bool withNone)
{
    combo->clear();
    for (int level = withNone ? clNone : clNone + 1; level < kCompressionLevelCount; ++level)
        combo->addItem(QString::fromStdString(CompressionLevelTitle(static_cast<TCompressionLevel>(level))), level);
}

void SelectCompressionLevelIn(QComboBox* combo, TCompressionLevel level)
{
    combo->setCurrentIndex(combo->findData(static_cast<int>(level)));
}

TCompressionLevel SelectedCompressionLevelIn(const QComboBox* combo)
{
    const QVariant level = combo->currentData();
    return level.isValid() ? static_cast<TCompressionLevel>(level.toInt()) : clNone;
}
