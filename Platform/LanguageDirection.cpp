/*
 * Combines the language's writing direction with a search of the app's resources for its texts.
 */
#include "Platform/LanguageDirection.h"

#include "Platform/Localization.h"

#include <QtCore/QDirIterator>
#include <QtCore/QLocale>

namespace kivo {

namespace {

bool appHasTextsIn(const QString& language)
{
    // The search goes into subfolders because each table has its own: one <language>.json in any
    // of them is enough.
    QDirIterator tables(QStringLiteral(":/strings"), { language + QStringLiteral(".json") }, QDir::Files,
        QDirIterator::Subdirectories);
    return tables.hasNext();
}

}

bool sentencesReadRightToLeft()
{
    const QString language = QString::fromStdString(currentLanguage());
    return QLocale(language).textDirection() == Qt::RightToLeft && appHasTextsIn(language);
}

}
