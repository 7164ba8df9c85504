#pragma once

#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TemplateMark.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

class QSystemTrayIcon;

namespace kivo {

// What the status icon's badge says.
struct MenuBarIconState {
    enum class Kind : unsigned char { progress, idle, paused, attention };
    Kind kind = Kind::idle;
    double fraction = 0; // progress only, nominally 0 ... 1

    static MenuBarIconState progress(double fraction) { return { Kind::progress, fraction }; }
    static MenuBarIconState idle() { return { Kind::idle, 0 }; }
    static MenuBarIconState paused() { return { Kind::paused, 0 }; }
    static MenuBarIconState attention() { return { Kind::attention, 0 }; }

    // Progress states compare their fractions as numbers: NaN is unequal to
    // itself, 0 equals -0.
    friend bool operator==(const MenuBarIconState& a, const MenuBarIconState& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::progress || a.fraction == b.fraction;
    }
};

// The status icon: a product mark in an 18 x 18 point square with a one
// point margin, plus an optional badge in a corner, all in one ink colour
// (the tray panel's foreground) so it reads like a template image.
namespace MenuBarIcon {

inline constexpr double side = 18;

// The progress fraction as drawn: NaN and negatives are 0, above 1 is 1.
double clampedFraction(double fraction);

// Draws mark and badge at `scale` pixels per point.
QImage render(const TemplateMark& mark, const MenuBarIconState& state, const QColor& ink, double scale);

// The icon at the sizes trays ask for.
QIcon icon(const TemplateMark& mark, const MenuBarIconState& state, const QColor& ink);

// The icon of a theme name, drawn from `fallback` wherever the name is not
// looked up: a tray host that knows the name (installed with the app as a
// symbolic icon) draws it in the panel's own colours.
QIcon namedIcon(const QString& themeName, const QIcon& fallback);

// The ink for the tray: light on a dark panel, dark on a light one, after
// the desktop's colour scheme.
QColor panelInk();

// The image of a kit symbol for menus and buttons, or none.
std::optional<QIcon> symbolImage(const PlissaSymbol& symbol);

}

// The tray icon of an app of the family: shows the mark in a state, with
// the accessibility description as tooltip (trays have no other place for it).
class MenuBarStatusIcon : public QObject {
    Q_OBJECT
public:
    MenuBarStatusIcon(TemplateMark mark, QString accessibilityDescription, QObject* parent = nullptr);
    ~MenuBarStatusIcon() override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    const MenuBarIconState& state() const { return m_state; }
    void setState(const MenuBarIconState& state);
    // The icon theme's name of the idle mark (a symbolic icon the panel
    // recolours); the drawn mark stays the fallback. Empty: none.
    void setThemeIconName(const QString& name);
    // Repaints after the panel's colours changed.
    void refresh();

private:
    TemplateMark m_mark;
    QString m_description;
    MenuBarIconState m_state;
    QString m_themeIconName;
    QSystemTrayIcon* m_tray;
};

}
