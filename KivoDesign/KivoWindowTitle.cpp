/*
 * Escapes marks in a name by doubling, then appends one: "a[*]" becomes "a[*][*][*]".
 */
#include "KivoDesign/KivoWindowTitle.h"

namespace kivo {

QString kivoMarkableWindowTitle(const QString& name)
{
    const QString mark = QStringLiteral("[*]");
    return QString(name).replace(mark, mark + mark) + mark;
}

}
