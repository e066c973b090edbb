#include "ui/CompressionCombo.h"

#include <QComboBox>

void FillCompressionLevelCombo(QComboBox* combo, bool withNone)
{
    combo->clear();
    for (int level = withNone ? clNone : clNone + 1; level < kCompressionLevelCount; ++level)
        combo->addItem(QString::fromStdString(CompressionLevelName(static_cast<TCompressionLevel>(level))));
}

void SelectCompressionLevelIn(QComboBox* combo, TCompressionLevel level)
{
    combo->setCurrentIndex(combo->findText(QString::fromStdString(CompressionLevelName(level)),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
}

TCompressionLevel SelectedCompressionLevelIn(const QComboBox* combo)
{
    return CompressionLevelOfName(combo->currentText().toStdString()).value_or(clNone);
}
