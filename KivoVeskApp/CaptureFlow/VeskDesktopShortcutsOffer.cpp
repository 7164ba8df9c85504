/*
 * Shows which of the app's shortcuts GNOME holds and lets the user add, update or remove them.
 * Both buttons write through VeskDesktopShortcuts, note a failure and then call refresh(), which
 * reads GNOME's list again and redraws everything from it. The display thus follows what is
 * stored, not what was asked for. Each refresh() ends by emitting readBack with the keys it found.
 */
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcutsOffer.h"

#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "Platform/Localization.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kivo {

namespace {

QString desktopOfferText(const char* english)
{
    return QString::fromStdString(localized(VeskSettingsBundleKey, english));
}

QLabel* desktopOfferLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}

// The shortcuts come as a function, called on each refresh and add, so a key changed in the app
// meanwhile is picked up. refresh() runs last because it writes to the labels and buttons made
// above it.
VeskDesktopShortcutsOffer::VeskDesktopShortcutsOffer(Shortcuts shortcuts, std::string program, QWidget* parent)
    : QWidget(parent)
    , m_shortcuts(std::move(shortcuts))
    , m_program(std::move(program))
{
    setAccessibleName(desktopOfferText("GNOME keyboard shortcuts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(desktopOfferLabel(desktopOfferText("On GNOME with Wayland, only the desktop's own shortcuts work everywhere. "
                                           "Kivo Vesk can add its shortcuts to GNOME's keyboard shortcuts; you can change "
                                           "or remove them there later."),
        this));
    m_status = desktopOfferLabel(QString(), this);
    m_status->setAccessibleName(desktopOfferText("Shortcuts in GNOME"));
    layout->addWidget(m_status);
    m_problem = desktopOfferLabel(QString(), this);
    m_problem->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(desktopOfferText("Add to GNOME Shortcuts"), this);
    m_remove = new QPushButton(desktopOfferText("Remove from GNOME Shortcuts"), this);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { add(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(); });
    refresh();
}

// Lists shortcuts in the order the function gives them, with the key GNOME holds, which may differ
// from the app's own.
void VeskDesktopShortcutsOffer::refresh()
{
    const auto held = VeskDesktopShortcuts::readBack();
    const auto shortcuts = m_shortcuts ? m_shortcuts() : std::vector<VeskDesktopShortcut> {};
    QStringList lines;
    for (const auto& shortcut : shortcuts) {
        const auto found = held.find(shortcut.verb);
        if (found == held.end())
            continue;
        const QString key = found->second ? QString::fromStdString(found->second->displayString()) : desktopOfferText("no key");
        // Both values go into one arg() call, so a percent sign and digit inside the title is not
        // taken for a placeholder.
        lines << desktopOfferText("%1: %2").arg(QString::fromStdString(shortcut.title), key);
    }
    m_status->setText(lines.isEmpty() ? desktopOfferText("Kivo Vesk's shortcuts are not in GNOME's shortcuts.")
                                      : desktopOfferText("In GNOME's shortcuts now:") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
    QStringList taken;
    const auto others = VeskDesktopShortcuts::keysHeldByOthers();
    // Checks the keys chosen in the app, not those read back, so a clash is visible before
    // anything is added.
    for (const auto& shortcut : shortcuts)
        if (shortcut.key && std::find(others.begin(), others.end(), *shortcut.key) != others.end())
            taken << QString::fromStdString(shortcut.key->displayString());
    // One line serves both messages. A failed write outranks a clash and stays through later
    // refreshes until add() or remove() succeeds.
    if (!m_failure.isEmpty())
        m_problem->setText(m_failure);
    else if (!taken.isEmpty())
        m_problem->setText(desktopOfferText("Another GNOME shortcut already uses %1.").arg(taken.join(QStringLiteral(", "))));
    else
        m_problem->clear();
    // An empty label would still take up space in the layout, so it is hidden.
    m_problem->setVisible(!m_problem->text().isEmpty());
    // Add while none of ours is there; once they are, Remove, and Update only
    // for entries an older version wrote.
    const bool older = !held.empty() && VeskDesktopShortcuts::heldAreOlder(m_program);
    m_add->setText(held.empty() ? desktopOfferText("Add to GNOME Shortcuts") : desktopOfferText("Update GNOME Shortcuts"));
    m_add->setAccessibleName(m_add->text());
    // With nothing held only Add shows; with current entries only Remove; with older ones Update
    // and Remove together.
    m_add->setVisible(held.empty() || older);
    m_remove->setVisible(!held.empty());
    emit readBack(held);
}

// Also serves the button when it reads Update, since adding replaces the app's own entries.
// m_failure must be set before refresh(), which displays it; a success clears the earlier message.
void VeskDesktopShortcutsOffer::add()
{
    const bool written = VeskDesktopShortcuts::add(m_program, m_shortcuts ? m_shortcuts() : std::vector<VeskDesktopShortcut> {});
    m_failure = written ? QString() : desktopOfferText("GNOME's settings did not take the shortcuts; nothing was changed.");
    refresh();
}

void VeskDesktopShortcutsOffer::remove()
{
    const bool removed = VeskDesktopShortcuts::remove();
    m_failure = removed ? QString() : desktopOfferText("GNOME's settings did not remove the shortcuts.");
    // Refreshes after a failure too, so the list shows whatever GNOME still holds.
    refresh();
}

}
