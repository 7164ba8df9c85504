/*
 * Builds and shows a small frameless notice that one of the app's shortcuts did not reach it, with
 * buttons that lead to the desktop's keyboard settings or the app's own. showFor() and showHeld()
 * each store the key, decide whether the settings button appears, pick the texts and hand them to
 * present(), which fills, sizes, places and shows the panel. The stored key lasts until the next
 * show, so the change-shortcut button reports the key of the latest notice. The window is hidden
 * rather than closed, and one object serves any number of notices.
 */
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"

#include "KivoVeskApp/CaptureFlow/PointerScreenCorner.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "PlissaCore/PlissaWindowCorners.h"
#include "Platform/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

// With a key the body names it; without one the body speaks of the desktop's shortcuts in general.
// The three button texts are the same in both cases.
VeskCollisionNoticeCopy VeskCollisionNoticeCopy::make(const std::optional<std::string>& hotKeyDisplay)
{
    VeskCollisionNoticeCopy copy;
    copy.title = localized("KivoVeskApp", "The desktop’s screenshot tool opened instead of Kivo Vesk");
    if (hotKeyDisplay) {
        std::string body = localized("KivoVeskApp",
            "Its %@ shortcut is still on. Turn off the desktop’s screenshot shortcut to use it for Kivo.");
        // The placeholder is looked up in the localized text, so a translation may put the key
        // anywhere. One that lacks "%@" is shown unchanged, as replace() at npos would throw.
        if (const auto at = body.find("%@"); at != std::string::npos)
            body.replace(at, 2, *hotKeyDisplay);
        copy.body = body;
    } else {
        copy.body = localized("KivoVeskApp", "The desktop’s screenshot shortcuts are still on. Turn them off to use them for Kivo.");
    }
    copy.primary = localized("KivoVeskApp", "Turn Off in Settings");
    copy.secondary = localized("KivoVeskApp", "Change Kivo Shortcut");
    copy.close = localized("KivoVeskApp", "Close");
    return copy;
}

VeskCollisionNoticeCopy VeskCollisionNoticeCopy::makeHeld(const std::string& hotKeyDisplay, bool heldByDesktopTool)
{
    // Starts from make() for the button texts only; both branches below overwrite the title, and
    // the body is always replaced at the end.
    VeskCollisionNoticeCopy copy = make(hotKeyDisplay);
    std::string body;
    if (heldByDesktopTool) {
        copy.title = localized("KivoVeskApp", "The desktop’s screenshot tool holds a Kivo Vesk shortcut");
        body = localized("KivoVeskApp", "Its %@ shortcut is taken by the desktop’s screenshot tool. Turn it off there, or change Kivo’s shortcut.");
    } else {
        copy.title = localized("KivoVeskApp", "Another program holds a Kivo Vesk shortcut");
        body = localized("KivoVeskApp", "Its %@ shortcut is taken by another program. Free it there, or change Kivo’s shortcut.");
    }
    if (const auto at = body.find("%@"); at != std::string::npos)
        body.replace(at, 2, hotKeyDisplay);
    copy.body = body;
    return copy;
}

// Matches by substring, since the desktop value may be a colon-separated list: "ubuntu:GNOME"
// finds GNOME. A matching desktop whose program is missing falls through to the next test and
// finally to none. programExists must hold a callable, as it is invoked as soon as a name matches.
std::optional<std::vector<std::string>> keyboardSettingsCommand(
    const std::string& desktop, const std::function<bool(const std::string&)>& programExists)
{
    // Starting a missing panel "succeeds": check the program first.
    if (desktop.find("GNOME") != std::string::npos && programExists("gnome-control-center"))
        return std::vector<std::string> { "gnome-control-center", "keyboard" };
    if (desktop.find("KDE") != std::string::npos && programExists("systemsettings"))
        return std::vector<std::string> { "systemsettings", "kcm_keys" };
    return std::nullopt;
}

// Lays out icon, text column and close button in one row. Of the fixed 520 pixels, 32 go to
// margins, 24 to the two gaps, 30 to the icon and 24 to the close button, which leaves 410 for the
// wrapped texts. Title and body stay empty until present() fills them.
VeskCollisionNotice::VeskCollisionNotice(Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_actions(std::move(actions))
    , m_title(new QLabel(this))
    , m_body(new QLabel(this))
{
    // The window itself paints no background, so what shows behind the labels is the rounded panel
    // drawn in paintEvent().
    setAttribute(Qt::WA_TranslucentBackground);
    PlissaWindowCorners::keepRounded(*this, 14);
    setWindowTitle(QStringLiteral("Kivo Vesk"));
    setFixedWidth(520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("⌨"), this);
    icon->setFixedSize(30, 30);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(barFont(20, QFont::Normal));
    icon->setStyleSheet(QStringLiteral("color: #2f6fde;"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    // Sized in pixels as the bars are: a 13 is 13 pixels tall at scale 1.
    m_title->setFont(barFont(13, QFont::DemiBold));
    m_title->setWordWrap(true);
    // Plain text keeps Qt from reading a key name or a translation as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(0, 0, 18, 0);
    m_body->setFont(barFont(12, QFont::Normal));
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setStyleSheet(QStringLiteral("color: #5b5b60;"));
    column->addWidget(m_title);
    column->addWidget(m_body);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Only the button texts are used here. They do not depend on the key, so they are set once and
    // present() changes just the title and body.
    const auto copy = VeskCollisionNoticeCopy::make(std::nullopt);
    auto* primary = new QPushButton(QString::fromStdString(copy.primary), this);
    m_primary = primary;
    primary->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2f6fde; color: white; border: none; border-radius: 6px; padding: 5px 12px; }"));
    auto* secondary = new QPushButton(QString::fromStdString(copy.secondary), this);
    secondary->setFlat(true);
    secondary->setStyleSheet(QStringLiteral("QPushButton { color: #2f6fde; border: none; }"));
    buttons->addWidget(primary);
    buttons->addWidget(secondary);
    buttons->addStretch();
    column->addLayout(buttons);
    row->addLayout(column, 1);
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setFlat(true);
    close->setFixedSize(24, 24);
    close->setToolTip(QString::fromStdString(copy.close));
    close->setAccessibleName(QString::fromStdString(copy.close));
    close->setStyleSheet(QStringLiteral("QPushButton { color: #5b5b60; border: none; }"));
    row->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Hides first, so this topmost panel does not cover the window the action opens.
    connect(primary, &QPushButton::clicked, this, [this] {
        hide();
        if (m_actions.openKeyboardSettings)
            m_actions.openKeyboardSettings();
    });
    connect(secondary, &QPushButton::clicked, this, [this] {
        hide();
        // Passes the key stored by the last showFor() or showHeld(); it is empty when showFor()
        // was given none.
        if (m_actions.changeShortcut)
            m_actions.changeShortcut(m_key);
    });
}

// For a press that the desktop's tool answered. An empty hotKey gives the general text, and also
// clears the key left from an earlier notice.
void VeskCollisionNotice::showFor(std::optional<HotKey> hotKey)
{
    m_key = hotKey;
    std::optional<std::string> display;
    if (hotKey)
        display = hotKey->displayString();
    // Offered only where this desktop's keyboard settings can be opened.
    m_primary->setVisible(bool(m_actions.openKeyboardSettings));
    present(VeskCollisionNoticeCopy::make(display));
}

void VeskCollisionNotice::showHeld(const HotKey& hotKey, bool heldByDesktopTool)
{
    m_key = hotKey;
    // Only the desktop's own tool is turned off in the desktop's keyboard settings.
    m_primary->setVisible(heldByDesktopTool && m_actions.openKeyboardSettings);
    present(VeskCollisionNoticeCopy::makeHeld(hotKey.displayString(), heldByDesktopTool));
}

QString VeskCollisionNotice::titleText() const
{
    return m_title->text();
}

bool VeskCollisionNotice::offersKeyboardSettings() const
{
    // Asks for the button's own hidden flag, not isVisible(), which would be false whenever the
    // notice itself is not on screen.
    return !m_primary->isHidden();
}

// The order matters: the texts decide the wrapped height, adjustSize() applies it, and the corner
// position is computed from that size. The panel is moved before show() so that it does not appear
// elsewhere first.
void VeskCollisionNotice::present(const VeskCollisionNoticeCopy& copy)
{
    m_title->setText(QString::fromStdString(copy.title));
    m_body->setText(QString::fromStdString(copy.body));
    adjustSize();
    move(pointerScreenTopRight(size()));
    show();
    raise();
}

QString VeskCollisionNotice::bodyText() const
{
    return m_body->text();
}

void VeskCollisionNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel outline on whole pixels: a line centred at 0.5
    // covers 0 to 1 and is not cut off at the window's edge. The radius of 14 matches the one
    // given to keepRounded() in the constructor.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, QColor(250, 250, 252, 245));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.drawPath(shape);
}

void VeskCollisionNotice::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    // Other keys go to the base class, which keeps Qt's usual handling of them.
    QWidget::keyPressEvent(event);
}

}
