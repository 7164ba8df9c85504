/*
 * Builds a fixed-width column of buttons that forward clicks to the callbacks in the given
 * actions. One table of titles and action names drives the rows, and the same names later find a
 * button, its shortcut text and its special cases. Rows whose callbacks are missing are left out
 * during construction, and the refresh relies on that. Texts that change at run time are filled in
 * at the end of construction and again each time the window is shown.
 */
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"

#include "KivoDesign/KivoLogo.h"
#include "Platform/Localization.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

// The launcher's texts in the user's language.
QString launcherText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// A row button: its title at the left and, dimmed, its shortcut at the right.
QPushButton* launcherRowButton(const QString& title, QWidget* parent)
{
    // The button has no text of its own, as both texts are child labels; the accessible name is
    // therefore set by hand, and the labels let the mouse through so that hover and clicks reach
    // the button.
    auto* button = new QPushButton(parent);
    button->setAccessibleName(title);
    button->setMinimumHeight(34);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 0, 12, 0);
    auto* titleLabel = new QLabel(title, button);
    // The object names "title" and "shortcut" are how the refresh finds these labels again.
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shortcut = new QLabel(button);
    shortcut->setObjectName(QStringLiteral("shortcut"));
    shortcut->setTextFormat(Qt::PlainText);
    shortcut->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette dim = shortcut->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    shortcut->setPalette(dim);
    row->addWidget(titleLabel);
    row->addStretch(1);
    row->addWidget(shortcut);
    return button;
}

}

VeskLauncherWindow::VeskLauncherWindow(VeskShellActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("Kivo Vesk"));
    setObjectName(QStringLiteral("VeskLauncherWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* logo = new KivoLogo(KivoLogo::Style::color, this);
    logo->setFixedSize(44, 44);
    header->addWidget(logo);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Kivo Vesk"), this);
    QFont titleFont = title->font();
    // Scaled from the default font, so 10 pt gives 13.5 pt, and the heading follows the user's
    // font size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* subtitle = new QLabel(launcherText("Capture the screen, then mark it up."), this);
    QPalette dim = subtitle->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    subtitle->setPalette(dim);
    names->addWidget(title);
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    layout->addLayout(header);
    layout->addSpacing(6);

    // The second string is the action's identifier, not a text: it goes to activateAction and
    // shortcutText and is the key for looking up the button, so it stays untranslated.
    const std::pair<QString, const char*> rows[] = {
        { launcherText("Capture Area"), "capture-area" },
        { launcherText("Capture Window"), "capture-window" },
        { launcherText("Capture Fullscreen"), "capture-fullscreen" },
        { launcherText("Capture Scrolling"), "capture-scrolling" },
        { launcherText("Record Screen"), "record" },
        { launcherText("Open Image\u2026"), "open" },
        // Without a tray these are the only way to the wheel's and the shelf's jobs.
        { launcherText("Jobs\u2026"), "jobs" },
        { launcherText("Undo"), "undo" },
        { launcherText("Settings\u2026"), "settings" },
    };
    for (const auto& [text, name] : rows) {
        const QString actionName = QString::fromLatin1(name);
        // Undo needs both of its callbacks. The refresh calls undoTitle without checking it, which
        // holds only because no undo button exists when it is missing.
        if ((actionName == QLatin1String("jobs") && !m_actions.openJobs)
            || (actionName == QLatin1String("undo") && !(m_actions.undoTitle && m_actions.undoLast)))
            continue;
        QPushButton* button = launcherRowButton(text, this);
        // Jobs and undo have callbacks of their own, called unchecked because their rows exist
        // only when these are set. The other rows share activateAction, which is checked at the
        // click, so without it they stay visible and do nothing.
        connect(button, &QPushButton::clicked, this, [this, actionName] {
            if (actionName == QLatin1String("jobs"))
                m_actions.openJobs();
            else if (actionName == QLatin1String("undo"))
                m_actions.undoLast();
            else if (m_actions.activateAction)
                m_actions.activateAction(actionName);
        });
        // The gap sets the capture and recording rows apart from the rest.
        if (actionName == QLatin1String("open"))
            layout->addSpacing(6);
        layout->addWidget(button);
        m_buttons.emplace_back(actionName, button);
    }
    layout->addSpacing(6);
    auto* footer = new QHBoxLayout;
    auto* hint = new QLabel(launcherText("Closing this window keeps Kivo Vesk running."), this);
    hint->setWordWrap(true);
    hint->setPalette(dim);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    footer->addWidget(hint, 1);
    auto* quit = new QPushButton(launcherText("Quit"), this);
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_actions.activateAction)
            m_actions.activateAction(QStringLiteral("quit"));
    });
    footer->addWidget(quit);
    // Listed with the rows so that a lookup by name finds it too. It is a plain button without a
    // "shortcut" label, so the refresh passes over it.
    m_buttons.emplace_back(QStringLiteral("quit"), quit);
    layout->addLayout(footer);
    setFixedWidth(360);
    // Runs last, since it walks the finished list of buttons.
    refresh();
}

// Null for an unknown name and for a row that was left out, such as "jobs" without its callback,
// so callers must check.
QPushButton* VeskLauncherWindow::button(const QString& actionName) const
{
    for (const auto& [name, button] : m_buttons)
        if (name == actionName)
            return button;
    return nullptr;
}

void VeskLauncherWindow::refresh()
{
    for (const auto& [name, button] : m_buttons) {
        if (name == QLatin1String("undo")) {
            // Names what it takes back ("Undo Move"); dimmed while nothing can be.
            const std::optional<QString> undoable = m_actions.undoTitle();
            // Without a title from the callback the row falls back to the plain "Undo" and is
            // disabled below, so undoLast cannot be clicked with nothing to take back.
            const QString title = undoable.value_or(launcherText("Undo"));
            if (auto* label = button->findChild<QLabel*>(QStringLiteral("title")))
                label->setText(title);
            // Kept in step with the label, because the accessible name does not follow the label's
            // text.
            button->setAccessibleName(title);
            button->setEnabled(undoable.has_value());
            continue;
        }
        // With no shortcutText callback the label is emptied, and the row shows its title alone.
        if (auto* label = button->findChild<QLabel*>(QStringLiteral("shortcut")))
            label->setText(m_actions.shortcutText ? m_actions.shortcutText(name) : QString());
    }
}

// Shortcuts and the undo title may have changed while the window was hidden, so they are read
// before it appears.
void VeskLauncherWindow::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

}
