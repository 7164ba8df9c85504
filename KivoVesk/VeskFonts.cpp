#include "KivoVesk/VeskFonts.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <mutex>
#include <unordered_map>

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
    // Two faces stand in for Helvetica here. Both advance their glyphs exactly as
    // Helvetica does, but only Liberation Sans also keeps Helvetica's line height
    // (about 1.15 em); Nimbus Sans, fontconfig's own alias for the name, spaces its
    // lines 1.37 em apart, which would make every measured text box a fifth taller.
    // So Liberation Sans is taken where installed, and fontconfig's match for
    // "Helvetica" otherwise. A family list is not passed through fontconfig's
    // aliases, so the match is made once through a single-family font, which is.
    static const QString family = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            return QStringLiteral("Liberation Sans");
        const QString resolved = QFontInfo(QFont(QStringLiteral("Helvetica"))).family();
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
    // Reading a table copies it out of the face (the emoji face's CBDT is about 9 MB),
    // and every glyph run asks: the answer is kept per face, and found without
    // reading the large table. A face is named by its
    // family and style, which is how fontconfig tells installed faces apart.
    static std::mutex guard;
    static std::unordered_map<QString, bool> answers;
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName();
    {
        std::lock_guard lock(guard);
        if (const auto found = answers.find(key); found != answers.end())
            return found->second;
    }
    // Colour bitmaps are asked after by their small location table (CBLC, a few
    // KiB), which every CBDT face has, rather than by the bitmaps themselves.
    const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty()
        || !font.fontTable("sbix").isEmpty();
    std::lock_guard lock(guard);
    answers.emplace(key, colour);
    return colour;
}

QPainterPath glyphOutline(const QGlyphRun& run, QPointF origin, const QRectF& visible)
{
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF at = positions[i] + origin;
        if (!visible.isEmpty() && !visible.intersects(font.boundingRect(glyphs[i]).translated(at)))
            continue;
        outline.addPath(font.pathForGlyph(glyphs[i]).translated(at));
    }
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

void drawGlyphRun(QPainter& painter, QPointF origin, const QGlyphRun& run, const QColor& color)
{
    if (isColorFont(run.rawFont())) {
        painter.save();
        painter.setPen(color);
        painter.drawGlyphRun(origin, run);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(glyphOutline(run, origin), color);
    painter.restore();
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
