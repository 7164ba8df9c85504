/*
 * Holds the format, quality and scale chosen for one save and works out the file names that go
 * with a format. The setters signal real changes only, which ends the loop between the options and
 * controls that write back what they show. The two naming functions differ in strictness: renaming
 * on a format change replaces whatever follows the last dot, while naming for the final save
 * replaces known export extensions and otherwise appends.
 */
#include "KivoVeskApp/Editor/VeskSaveOptions.h"

#include <QtCore/QFileInfo>

#include <cmath>

namespace kivo {

VeskSaveOptions::VeskSaveOptions(double documentScale, QObject* parent)
    : QObject(parent)
    , m_scale(documentScale)
{
}

void VeskSaveOptions::setFormat(VeskFormat format)
{
    if (m_format != format) {
        m_format = format;
        emit formatChanged();
    }
    // Comes after the signal, so listeners have already seen the new format when the callback
    // runs.
    if (m_onFormatChange)
        m_onFormatChange(m_format);
}

void VeskSaveOptions::setQuality(double quality)
{
    if (m_quality == quality)
        return;
    m_quality = quality;
    emit qualityChanged();
}

void VeskSaveOptions::setScale(double scale)
{
    if (m_scale == scale)
        return;
    m_scale = scale;
    emit scaleChanged();
}

QString VeskSaveOptions::qualityLabel(double quality)
{
    // A small epsilon keeps 0.29 * 100 = 28.999999999999996 at 29.
    return QStringLiteral("%1 %").arg(qint64(std::trunc(quality * 100 + 1e-9)));
}

QString VeskSaveOptions::renamedForFormat(const QString& name, VeskFormat format)
{
    const QString last = QFileInfo(name).fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden file's name and is kept: ".hidden" becomes
    // ".hidden.png".
    const QString stem = dot > 0 ? last.left(dot) : last;
    return stem + QLatin1Char('.') + QString::fromLatin1(fileExtension(format).data(), qsizetype(fileExtension(format).size()));
}

QString VeskSaveOptions::nameForSaving(const QString& name, VeskFormat format)
{
    const QString extension = QString::fromLatin1(fileExtension(format).data(), qsizetype(fileExtension(format).size()));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // The dot counts only inside the last component. In "a.b/pic" the dot is at 1 and the slash at
    // 3, so there is no extension and the result is "a.b/pic.png".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the last component (".hidden") begins no extension.
    const bool hasExtension = dot > slash + 1 && dot < name.size() - 1;
    const QString current = hasExtension ? name.mid(dot + 1).toLower() : QString();
    if (current == extension || (format == VeskFormat::jpeg && current == QLatin1String("jpeg")))
        return name;
    // "jpeg" is a second spelling that the loop over the formats' own extensions would miss. With
    // it, "pic.jpeg" saved as PNG becomes "pic.png" and not "pic.jpeg.png".
    bool exportExtension = current == QLatin1String("jpeg");
    for (VeskFormat other : allVeskFormats)
        exportExtension = exportExtension || current == QLatin1String(fileExtension(other).data(), qsizetype(fileExtension(other).size()));
    const QString stem = hasExtension && exportExtension ? name.left(dot) : name;
    return stem + QLatin1Char('.') + extension;
}

QString VeskSaveOptions::formatTitle(VeskFormat format)
{
    return QString::fromLatin1(rawValue(format).data(), qsizetype(rawValue(format).size())).toUpper();
}

}
