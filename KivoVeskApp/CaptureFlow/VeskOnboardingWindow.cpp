/*
 * Builds the first-run welcome window in one pass: a title, a screen capture row, a shortcut row
 * when some keys are unavailable, and a footer button. The constructor does all the work from a
 * snapshot of its arguments, and nothing here updates the rows later, so a changed state needs a
 * new window. Choices leave through the callbacks in Actions, which the buttons' connections copy
 * and keep.
 */
#include "KivoVeskApp/CaptureFlow/VeskOnboardingWindow.h"

#include "Platform/Localization.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString onboardingText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// Lays out one step as a round badge beside a heading and a wrapped detail text. Everything is
// parented to the returned widget, which itself belongs to parent until a layout places it.
QWidget* onboardingStep(QWidget* parent, const QString& mark, const QColor& markColour, const QString& title,
    const QString& detail)
{
    auto* step = new QWidget(parent);
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new QLabel(mark, step);
    // A 24 pixel square with a 12 pixel corner radius comes out as a full circle, so change the
    // two together.
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: white; border-radius: 12px; font-weight: 600; background: %1;")
                             .arg(markColour.name()));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QLabel(title, step);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    auto* body = new QLabel(detail, step);
    // Plain text keeps any markup characters in a key's name literal, since the detail may carry
    // names inserted at run time.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: #5b5b60;"));
    column->addWidget(heading);
    column->addWidget(body);
    // The stretch hands all spare width to the text: 480 wide, less two 28 margins, the 24 badge
    // and the 12 gap, leaves 388 for it to wrap in.
    row->addLayout(column, 1);
    return step;
}

}

// The window has no parent, so whoever creates it must also delete it.
VeskOnboardingWindow::VeskOnboardingWindow(bool screenCaptureAllowed, std::vector<HotKey> unavailableKeys, Actions actions)
    : QWidget(nullptr, Qt::Window)
    , m_showsShortcutStep(!unavailableKeys.empty())
{
    setWindowTitle(onboardingText("Welcome to Kivo Vesk"));
    setFixedWidth(480);
    // The class declares no Q_OBJECT, so style sheets see it as a QWidget: the rule by object name
    // is the one that matches, and it depends on the name set next.
    setStyleSheet(QStringLiteral("VeskOnboardingWindow, QWidget#onboarding { background: #fafafc; }"));
    setObjectName(QStringLiteral("onboarding"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(18);
    auto* title = new QLabel(onboardingText("Welcome to Kivo Vesk"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(onboardingStep(this, screenCaptureAllowed ? QStringLiteral("✓") : QStringLiteral("!"),
        screenCaptureAllowed ? QColor(0x2f, 0xa8, 0x4f) : QColor(0xd9, 0x6b, 0x1c), onboardingText("Screen capture"),
        screenCaptureAllowed ? onboardingText("Your desktop session lets Kivo Vesk capture the screen.")
                             : onboardingText("No display could be opened. Kivo Vesk captures X11 sessions.")));
    if (m_showsShortcutStep) {
        QStringList names;
        for (const auto& key : unavailableKeys)
            names << QString::fromStdString(key.displayString());
        // The placeholder is filled after translation, so a translated text must keep %1. Two keys
        // are joined with a comma into that single place.
        const QString detail = onboardingText("Another application holds %1. Free them in the desktop's keyboard "
                                              "settings, or choose other shortcuts for Kivo Vesk.")
                                   .arg(names.join(QStringLiteral(", ")));
        layout->addWidget(onboardingStep(this, QStringLiteral("2"), QColor(0x2f, 0x6f, 0xde),
            onboardingText("Free up the capture shortcuts (optional)"), detail));
        auto* buttons = new QHBoxLayout;
        // The indent of 36 is the badge's 24 plus the row's spacing of 12, which lines the buttons
        // up with the step's text.
        buttons->setContentsMargins(36, 0, 0, 0);
        // Without a way to open the settings the button is left out, and the detail text alone
        // points there.
        if (actions.openKeyboardSettings) {
            auto* open = new QPushButton(onboardingText("Open Keyboard Settings"), this);
            connect(open, &QPushButton::clicked, this, actions.openKeyboardSettings);
            buttons->addWidget(open);
        }
        // These two buttons only call their action: neither closes the window nor hides the step
        // by itself.
        auto* freed = new QPushButton(onboardingText("I’ve freed them"), this);
        connect(freed, &QPushButton::clicked, this, actions.acknowledgeShortcuts);
        auto* skip = new QPushButton(onboardingText("Skip"), this);
        connect(skip, &QPushButton::clicked, this, actions.skipShortcuts);
        buttons->addWidget(freed);
        buttons->addWidget(skip);
        buttons->addStretch();
        layout->addLayout(buttons);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* start = new QPushButton(onboardingText("Get Started"), this);
    start->setDefault(true);
    start->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2f6fde; color: white; border: none; border-radius: 6px; padding: 6px 16px; }"));
    // The callback is copied because actions ends with the constructor. It runs before close(), so
    // it must not delete this window directly.
    connect(start, &QPushButton::clicked, this, [this, finish = actions.finish] {
        if (finish)
            finish();
        close();
    });
    footer->addWidget(start);
    layout->addLayout(footer);
}

}
