// A text the catalogue beside this file does not have yet.
#include <QCoreApplication>

QString Fresh()
{
    return QCoreApplication::translate("Stale", "A new text");
}
