#pragma once

#include "KivoVesk/VeskFormat.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

namespace kivo {

// The choices of one open Save As panel. Nothing here is remembered: every
// panel starts from PNG, quality 0.9 and the document's own scale.
class VeskSaveOptions : public QObject {
    Q_OBJECT
public:
    explicit VeskSaveOptions(double documentScale, QObject* parent = nullptr);

    VeskFormat format() const { return m_format; }
    // Stores the format (signalling only on a change) and then, either way,
    // runs the format-change callback with it.
    void setFormat(VeskFormat format);
    double quality() const { return m_quality; }
    void setQuality(double quality);
    double scale() const { return m_scale; }
    void setScale(double scale);
    void setOnFormatChange(std::function<void(VeskFormat)> callback) { m_onFormatChange = std::move(callback); }

    // "90 %": the quality as a whole percentage, the fraction cut off.
    static QString qualityLabel(double quality);
    // The name with its last dotted part replaced by the format's extension:
    // "diagram.final" becomes "diagram.jpg".
    static QString renamedForFormat(const QString& name, VeskFormat format);
    // The name the file is written under when the user confirms `name`: the
    // file's extension always names its format. A name already ending in the
    // format's extension (any case; "jpeg" too for JPEG) stays; the extension
    // of another export format is replaced ("pic.jpg" with PNG becomes
    // "pic.png"); any other name gets the extension added ("diagram" becomes
    // "diagram.png", "v1.2" becomes "v1.2.png").
    static QString nameForSaving(const QString& name, VeskFormat format);
    // "PNG", "JPEG", "HEIC", "WEBP".
    static QString formatTitle(VeskFormat format);

signals:
    void formatChanged();
    void qualityChanged();
    void scaleChanged();

private:
    VeskFormat m_format = VeskFormat::png;
    double m_quality = 0.9;
    double m_scale;
    std::function<void(VeskFormat)> m_onFormatChange;
};

}
