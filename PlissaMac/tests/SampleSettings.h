/*
 * Supplies seven sample panes whose pages are built from sections, rows and controls, along with a
 * small painted switch. panes() ties each id, title, symbol, tint, group and set of search terms
 * to a function that creates the page. The shell tests rely on this content: pane order and group
 * titles decide row numbers, and titles, terms and row texts decide search hits, so changes here
 * have to be matched there.
 */
#pragma once

// A settings window's worth of panes for widget tests and screenshots.

#include "PlissaCore/PlissaChrome.h"
#include "PlissaSettings/KeyCap.h"
#include "PlissaSettings/SettingsPane.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>

namespace kivo::sample {

// A switch drawn like the desktop's toggles, for the sample pages.
class Switch : public QAbstractButton {
public:
    // The on state is the button's own checked state, so clicking toggles it without further code.
    explicit Switch(bool on)
    {
        setCheckable(true);
        setChecked(on);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return { 38, 22 }; }

protected:
    // QAbstractButton leaves all painting to its subclass. At the hinted 38 x 22 the track is 36 x
    // 20 with a radius of 10, which makes its ends half circles.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // QRectF matters for the knob below: its right() is left + width, while QRect's is one
        // less.
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool dark = PlissaAppearance::isDark();
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? PlissaChrome::accent().color()
                                     : (dark ? QColor(255, 255, 255, 45) : QColor(0, 0, 0, 40)));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const double knob = track.height() - 4;
        // The knob keeps 2 from the track's end. At the hinted size it is 16 wide and sits at x 3
        // when off and at 37 - 2 - 16 = 19 when on.
        const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        // A faint dark disc 0.6 lower than the knob acts as its shadow, so it has to be drawn
        // before the white one.
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }
};

// Builds a combo box from UTF-8 strings, with the first item current. It has no parent yet, so the
// caller must place it somewhere that owns it.
inline QComboBox* picker(std::initializer_list<const char*> items)
{
    auto* combo = new QComboBox;
    for (const char* item : items)
        combo->addItem(QString::fromUtf8(item));
    combo->setMinimumWidth(120);
    return combo;
}

inline QWidget* generalPage()
{
    auto* page = new SettingsPage(QStringLiteral("General"));
    auto* startup = new SettingsSection(QStringLiteral("Startup"));
    startup->addRow(new SettingsRow("Launch at login", std::nullopt, new Switch(true)));
    startup->addRow(new SettingsRow("Show icon in the panel", QString("Keep Kivo Vesk in the system tray"),
        new Switch(true)));
    page->addSection(startup);
    auto* captures = new SettingsSection(QStringLiteral("Captures"));
    auto* choose = new QPushButton(QStringLiteral("Choose…"));
    captures->addRow(new SettingsRow("Save location", QString("~/Pictures/Kivo Vesk"), choose));
    captures->addRow(new SettingsRow("Image format", std::nullopt, picker({ "PNG", "JPEG", "HEIC", "WebP" })));
    // A query for "sound" is expected to light up exactly one row of this page, so no other row
    // here should contain that word.
    captures->addRow(new SettingsRow("Play sound after capture", std::nullopt, new Switch(false)));
    captures->addRow(new SettingsRow("Copy raw capture to clipboard", QString("Before any annotation is added"),
        new Switch(true)));
    page->addSection(captures);
    return page;
}

inline QWidget* shortcutsPage()
{
    // A test compares the displayed page's accessible name with this title.
    auto* page = new SettingsPage(QStringLiteral("Shortcuts"));
    auto* keys = new SettingsSection(QStringLiteral("Capture"));
    keys->addRow(new SettingsRow("Capture area", std::nullopt, new KeyCap("Ctrl Shift 4")));
    keys->addRow(new SettingsRow("Capture window", std::nullopt, new KeyCap("Ctrl Shift 5")));
    keys->addRow(new SettingsRow("Capture screen", std::nullopt, new KeyCap("Ctrl Shift 3")));
    page->addSection(keys);
    return page;
}

// Minimal page for panes whose content does not matter: one untitled section with a single row,
// such as "Upload options" for "Upload".
inline QWidget* simplePage(const char* title)
{
    auto* page = new SettingsPage(QString::fromUtf8(title));
    auto* section = new SettingsSection(std::nullopt);
    section->addRow(new SettingsRow(QString::fromUtf8(title) + " options", std::nullopt, new Switch(false)));
    page->addSection(section);
    return page;
}

inline std::vector<SettingsPane> panes()
{
    // Without a title the group gets no heading, so its four panes take rows 0 to 3 of the
    // sidebar. Row 4 is a gap, row 5 the "Sharing" heading and row 6 the upload pane.
    const SettingsGroup app { "app", std::nullopt };
    const SettingsGroup sharing { "sharing", "Sharing" };
    const SettingsGroup system { "system", "System" };
    // The filter tests depend on these terms. "ho" occurs in "screenshot", "Shortcuts", "hotkey"
    // and "microphone"; "hot" is left only in "screenshot" and "hotkey".
    return {
        SettingsPane("general", "General", PlissaSymbol("gearshape"), TileTint::graphite, app, { "startup", "login" },
            generalPage),
        SettingsPane("capture", "Capture", PlissaSymbol("viewfinder"), TileTint::cobalt, app, { "screenshot" },
            [] { return simplePage("Capture"); }),
        SettingsPane("shortcuts", "Shortcuts", PlissaSymbol("keyboard"), TileTint::sky, app, { "hotkey", "keys" },
            shortcutsPage),
        SettingsPane("recording", "Recording", PlissaSymbol("rectangle.dashed.badge.record"), TileTint::coral, app,
            { "video", "microphone" }, [] { return simplePage("Recording"); }),
        SettingsPane("upload", "Upload", PlissaSymbol("icloud.and.arrow.up"), TileTint::green, sharing,
            { "s3", "filebin" }, [] { return simplePage("Upload"); }),
        SettingsPane("permissions", "Permissions", PlissaSymbol("hand.raised"), TileTint::kivo, system,
            { "privacy" }, [] { return simplePage("Permissions"); }),
        SettingsPane("about", "About", PlissaSymbol("info.circle"), TileTint::navy, system, { "version" },
            [] { return simplePage("About"); }),
    };
}

}
