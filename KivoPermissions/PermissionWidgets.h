#pragma once

#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

class QLabel;

namespace kivo {

class PlissaColor;

// The small pieces the setup's views share.
namespace PermissionWidgets {

// Type sizes of the setup, in logical pixels.
inline constexpr double titleSize = 18, bodySize = 13, subheadlineSize = 11.5, footnoteSize = 10.5;

// Plain text (no mnemonics, no rich text), wrapping, in a size, weight and colour token
// (none: the palette's ink).
// The kit's palette for the setup's windows: their controls follow the kit's
// appearance even where the desktop palette has not caught up.
QPalette palette(const QPalette& base);

QLabel* textLabel(const QString& text, double size, QFont::Weight weight, const PlissaColor* tone, QWidget* parent);

}

// A card filled with the kit's hairline colour, rounded at 7 points; with a
// dog-ear, clipped to the kit's folded corner (fold 12, corner radius 12).
class PermissionCard : public QWidget {
    Q_OBJECT
public:
    explicit PermissionCard(bool dogEar, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dogEar;
};

}
