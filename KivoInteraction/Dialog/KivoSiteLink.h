#pragma once

#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

namespace kivo {

// The family's web site.
namespace KivoWebsite {
const QUrl& url();
// Hands the address to the desktop's browser; the result is not checked.
void open();
}

// A text link in the kit's look: the tint at rest, ink while hovered, an
// optional hairline pill behind it while hovered (with padding for it), the
// pointing hand over it, 0.45 opacity when disabled and 0.75 while pressed.
class KivoTextLink : public QAbstractButton {
    Q_OBJECT
public:
    KivoTextLink(QColor tint, bool highlightsOnHover, QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QColor labelColor() const;
    double opacity() const;

protected:
    bool event(QEvent* event) override;
    QColor tint() const { return m_tint; }
    bool highlightsOnHover() const { return m_highlightsOnHover; }
    // The pill and padding; the label itself is the subclass's.
    void paintChrome(QPainter& painter) const;

private:
    QColor m_tint;
    bool m_highlightsOnHover;
    bool m_hovered = false;
};

// The compact link to the family's web site: the logo and the site's host.
class KivoSiteLink final : public KivoTextLink {
    Q_OBJECT
public:
    explicit KivoSiteLink(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
