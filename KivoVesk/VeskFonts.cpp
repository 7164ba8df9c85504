#include "KivoVesk/VeskFonts.h"

#include <QtGui/QFontInfo>
#include <QtGui/QImage>

namespace kivo::VeskFonts {

namespace {

QImage makePointDevice()
{
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 2835 dots per metre is 72.009 dpi, which the device reports rounded: 72.
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    return device;
}

QFont makeFont(const QStringList& families, double pointSize)
{
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    // Unhinted outlines keep advances proportional to the size, so a line wraps
    // the same way at every zoom and in every export scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return QFont(font, pointDevice());
}

}

QString helveticaFamily()
{
    // A family list is not passed through fontconfig's aliases, so the alias is
    // resolved once through a single-family font, which is.
    static const QString family = [] {
        QFont probe(QStringLiteral("Helvetica"));
        const QString resolved = QFontInfo(probe).family();
        return resolved.isEmpty() ? QStringLiteral("Helvetica") : resolved;
    }();
    return family;
}

QPaintDevice* pointDevice()
{
    static QImage device = makePointDevice();
    return &device;
}

bool isColorFont(const QRawFont& font)
{
    return !font.fontTable("CBDT").isEmpty() || !font.fontTable("COLR").isEmpty()
        || !font.fontTable("sbix").isEmpty();
}

QFont text(double pointSize)
{
    return makeFont({ helveticaFamily(), QString::fromLatin1(emojiFamily) }, pointSize);
}

QFont emoji(double pointSize)
{
    return makeFont({ QString::fromLatin1(emojiFamily), helveticaFamily() }, pointSize);
}

}
