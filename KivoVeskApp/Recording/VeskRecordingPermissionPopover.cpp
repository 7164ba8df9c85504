/*
 * Builds the popover shown when microphone or camera access is off, and the shorter inline note
 * for the microphone. The constructor stacks the widgets in one column and then fixes the height
 * from the finished layout, so the host can size its panel from the popover straight away. The
 * popover decides nothing itself: the settings, restart and dismiss actions are callbacks, and an
 * empty restart callback leaves out the hint and the reopen button. Closing is likewise left to
 * the dismiss callback, run by the Done button and by Escape.
 */
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"

#include "KivoPermissions/SettingsDestination.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kivo {

namespace {

// Looks the text up by its table and English wording; fromStdString reads the result as UTF-8, so
// accented translations survive.
QString permissionPopoverText(const char* table, const char* english)
{
    return QString::fromStdString(localized(table, english));
}

// Makes a wrapping label for the fixed-width column. Plain text keeps markup characters in a
// translation literal instead of letting Qt guess at rich text.
QLabel* permissionPopoverLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // Changing a copy of the label's own palette replaces the text colour alone and keeps the
    // other roles.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Fixed keeps the column from stretching or squeezing the label vertically; the height it is
    // fixed to follows from the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true); // wraps over as many lines as it needs
    label->setSizePolicy(policy);
    return label;
}

// The size is in pixels and replaces the application font's own size, while the family stays the
// application's. The layout therefore doesn't grow with the desktop's font size.
QFont permissionPopoverFont(int pixels, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}

QString VeskRecordingPermissionPopover::title(Kind kind)
{
    return kind == Kind::microphone ? permissionPopoverText("RecordingToolbar", "Microphone access is off")
                                    : permissionPopoverText("RecordingToolbar", "Camera access is off");
}

QString VeskRecordingPermissionPopover::message(Kind kind)
{
    // On Linux the sound server grants the microphone, and the camera is the
    // device nodes' rights: the `video` group, which only an administrator changes.
    return kind == Kind::microphone
        ? permissionPopoverText("RecordingToolbar", "Allow Kivo Vesk to use your microphone in Settings to record your voice.")
        : permissionPopoverText("RecordingToolbar",
            "Your account may not use the camera: add it to the video group, then sign in again. You can still choose an image from the avatar menu.");
}

// openSettings and dismiss may be empty, and their buttons then do nothing. The kind is fixed for
// the widget's lifetime, since the texts are chosen once here.
VeskRecordingPermissionPopover::VeskRecordingPermissionPopover(Kind kind, std::function<void()> openSettings,
    std::function<void()> restart, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_dismiss(std::move(dismiss))
{
    // The width must be fixed because the height at the end is worked out for exactly this width.
    // With margins of 16 on both sides, the texts wrap within 268.
    setFixedWidth(popoverWidth);
    // Lets the host give the popover itself the keyboard focus, so that Escape arrives in
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title(kind));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_header = new QWidget(this);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(m_header);
    // The icon is rendered in device pixels and rounded up so that it stays sharp: at a ratio of
    // 1.25, 15 becomes 18.75 and then 19 pixels. Setting the same ratio on the pixmap brings it
    // back to about 15 points on screen.
    const int iconPixels = int(std::ceil(15 * devicePixelRatioF()));
    QPixmap warning = QPixmap::fromImage(PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::warning), PlissaChrome::warning().color(), iconPixels));
    warning.setDevicePixelRatio(devicePixelRatioF());
    icon->setPixmap(warning);
    icon->setAccessibleName(QString());
    m_title = permissionPopoverLabel(title(kind), permissionPopoverFont(13, true), PlissaChrome::ink().color(), m_header);
    // Top alignment keeps the icon beside the first line when a long title wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_title, 1);
    column->addWidget(m_header);

    const QFont body = permissionPopoverFont(13, false);
    m_message = permissionPopoverLabel(message(kind), body, PlissaChrome::inkSecondary().color(), this);
    column->addWidget(m_message);

    m_settings = new QPushButton(permissionPopoverText("KivoVeskApp", "Open Settings"), this);
    m_settings->setDefault(true); // the prominent one
    connect(m_settings, &QPushButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });
    column->addWidget(m_settings, 0, Qt::AlignLeft);

    // The hint and the reopen button are created together or not at all, which elements() relies
    // on. Both pointers stay null otherwise.
    if (restart) {
        m_hint = permissionPopoverLabel(permissionPopoverText("RecordingToolbar", "If you have enabled access, reopen Kivo Vesk to apply it."),
            body, PlissaChrome::inkSecondary().color(), this);
        column->addWidget(m_hint);
        m_reopen = new QPushButton(permissionPopoverText("RecordingToolbar", "Reopen Kivo Vesk"), this);
        // No check is needed at the click, because this branch runs only with a callable restart.
        connect(m_reopen, &QPushButton::clicked, this, [restart = std::move(restart)] { restart(); });
        column->addWidget(m_reopen, 0, Qt::AlignLeft);
    }

    m_done = new QPushButton(permissionPopoverText("KivoVeskApp", "Done"), this);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    column->addWidget(m_done, 0, Qt::AlignLeft);
    // This has to follow the last widget added, or that widget would not be counted. Wrapped
    // labels need more height in a narrow column, so the layout is asked for its height at the
    // popover's width, margins included; the plain size hint serves only a layout whose height
    // doesn't depend on width.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(popoverWidth) : column->totalSizeHint().height();
    setFixedHeight(height);
}

QList<QWidget*> VeskRecordingPermissionPopover::elements() const
{
    // Follows the order in which the constructor fills the column; a widget added there needs its
    // place here too.
    QList<QWidget*> shown { m_header, m_message, m_settings };
    if (m_hint)
        shown << m_hint << m_reopen;
    shown << m_done;
    return shown;
}

void VeskRecordingPermissionPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The surface and the appearance are looked up on every paint, so a changed appearance shows
    // at the next repaint without rebuilding the widget.
    const SurfaceDecision decision = PlissaSurfaces::decide(PlissaSurface::popover, false, {});
    // The half-unit inset keeps a one-unit outline centred on the edge inside the widget: a width
    // of 300 is painted from 0.5 to 299.5.
    PlissaSurfaces::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SurfaceShape::roundedRectangle(10), decision,
        PlissaAppearance::current(), PlissaSurfaces::windowSystemComposites(), true, true);
}

void VeskRecordingPermissionPopover::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape dismisses. It is consumed even without a dismiss callback, while other
    // keys, Shift+Escape among them, go to QWidget, which passes them on to the parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_dismiss)
            m_dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The default action finds the session's settings opener when it is clicked, not when the note is
// built.
VeskRecordingMicrophoneDeniedNotice::VeskRecordingMicrophoneDeniedNotice(QWidget* parent)
    : QWidget(parent)
    , openSettings([] { SettingsOpener::forSession().open(SettingsDestination::privacy(PrivacyAnchor::microphone)); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* text = new QLabel(permissionPopoverText("KivoVeskApp",
                                "Microphone access is turned off for Kivo Vesk in Settings. Allow it to record voiceover."),
        this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* button = new QPushButton(permissionPopoverText("KivoVeskApp", "Open Settings"), this);
    // Reads the public member at each click, so an owner may replace openSettings after
    // construction, or empty it to make the button do nothing.
    connect(button, &QPushButton::clicked, this, [this] {
        if (openSettings)
            openSettings();
    });
    column->addWidget(button, 0, Qt::AlignLeft);
}

}
