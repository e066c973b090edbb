#include "ui/DriveCombo.h"

#include "storage/DriveList.h"

#include <QComboBox>

void FillRemovableDriveList(QComboBox* combo)
{
    combo->clear();
    for (const auto& item : RemovableDriveListItems())
        combo->addItem(QString::fromLocal8Bit(item.c_str()));
    combo->setCurrentIndex(-1);
}
