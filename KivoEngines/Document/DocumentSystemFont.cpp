/*
 * Supplies the character format and the list queries that document readers and writers share.
 */
#include "KivoEngines/Document/DocumentSystemFont.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QTextList>

namespace kivo {

QTextCharFormat documentSystemFontFormat(double pointSize, bool bold, bool italic)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    QTextCharFormat format;
    // Marks every font property as set, not just size, weight and slant, so the text does not fall
    // back to the document's default font for the rest.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

int documentListStart(const QTextList& list)
{
    // An absent property means 1, whereas a kept start of 0 is returned as 0.
    const QVariant start = list.format().property(documentListStartProperty);
    return start.isValid() ? start.toInt() : 1;
}

bool documentListIsNumbered(const QTextList& list)
{
    switch (list.format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

}
