/*
 * A line edit that reports its text to a query setter and takes the query back through
 * updateFromShell(), so field and owner stay in step whichever side changes first. It claims a
 * plain Escape before window shortcuts can, and builds its colours and search glyph from the
 * current appearance, again whenever the application palette changes.
 */
#include "PlissaMac/SettingsSearchField.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaMac/PlissaMacStrings.h"
#include "PlissaMac/SettingsShellMetrics.h"

#include <QAction>
#include <QKeyEvent>
#include <QPixmap>

namespace kivo {

SettingsSearchField::SettingsSearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    setFixedHeight(int(SettingsShellMetrics::searchFieldHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchIcon = addAction(QIcon(), QLineEdit::LeadingPosition);
    // textChanged also fires for setText() and clear(), so a text pushed in by the owner comes
    // back through the setter. The owner has to stop at an unchanged query, as
    // SettingsShell::setQuery() does.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_setQuery)
            m_setQuery(text);
    });
    // Needs m_searchIcon, so it comes after the action is created.
    restyle();
    updateFromShell(QString(), locale());
}

void SettingsSearchField::updateFromShell(const QString& query, const QLocale& locale)
{
    setPlaceholderText(PlissaMacStrings::text("Search settings…", locale));
    setAccessibleName(PlissaMacStrings::text("Search settings", locale));
    // Setting an equal text would still move the cursor to the end and drop the undo history while
    // the user types.
    if (text() != query)
        setText(query);
}

QSize SettingsSearchField::sizeHint() const
{
    return { int(SettingsShellMetrics::searchFieldDefaultWidth), int(SettingsShellMetrics::searchFieldHeight) };
}

QSize SettingsSearchField::minimumSizeHint() const
{
    // Narrower than the size hint of 232 - 2 * 10 = 212, so a layout may shrink the field down to
    // 60.
    return { 60, int(SettingsShellMetrics::searchFieldHeight) };
}

bool SettingsSearchField::event(QEvent* event)
{
    // Escape belongs to the field while it edits, before any window shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press to
            // keyPressEvent() instead of triggering a matching shortcut.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ApplicationPaletteChange)
        restyle();
    return QLineEdit::event(event);
}

void SettingsSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Called directly because clear() emits nothing when the field is already empty. The
        // clear() after it empties the field even when no setter is installed.
        if (m_setQuery)
            m_setQuery(QString());
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SettingsSearchField::restyle()
{
    const bool dark = PlissaAppearance::isDark();
    const QColor ink = PlissaChrome::ink().color();
    const QColor placeholder = PlissaChrome::inkTertiary().color();
    const QColor fill = dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 13);
    const QColor focus = PlissaChrome::focusRing().color();
    auto css = [](const QColor& c) {
        // Alpha is written as a fraction, unlike the other channels: 20 of 255 becomes about
        // 0.078.
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    const QString sheet = QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid transparent;"
                                         " border-radius: 8px; padding: 0 6px 0 2px; selection-background-color: %3; }"
                                         "QLineEdit:focus { border: 2px solid %4; }")
                              .arg(css(fill), css(ink), css(PlissaChrome::accent().color()), css(focus));
    // Setting a style sheet polishes the widget again, so an unchanged one is left alone.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Text, ink);
    if (palette != this->palette())
        setPalette(palette);
    const QImage glyph = PlissaSymbolImage::tintedImage(PlissaSymbol("magnifyingglass"), placeholder, 32);
    if (!glyph.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(glyph);
        // At ratio 2 a glyph 32 pixels wide takes up 16 points and stays sharp on dense screens.
        // If no glyph was produced, the action keeps the icon it had.
        pixmap.setDevicePixelRatio(2);
        m_searchIcon->setIcon(QIcon(pixmap));
    }
}

}
