/*
 * Adds the recording entries to a menu and keeps them in step with a VeskRecordingFlow. refresh
 * runs at installation, at each opening and on the flow's changed signal, and a chosen entry calls
 * the flow directly. Where the section suspends the record key, menuWillOpen sets
 * recordHotKeySuspendedForMenu and releases the key, and menuDidClose undoes both. The flow is
 * held weakly, so the entries do nothing once it is gone.
 */
#include "KivoVeskApp/Recording/VeskRecordingMenuSection.h"

#include "KivoInteraction/MenuKeyEquivalent.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Localization.h"

#include <QtWidgets/QMenu>

namespace kivo {

namespace {

QString recordingMenuText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

QKeySequence recordingMenuKeys(const std::optional<HotKey>& key)
{
    const auto equivalent = key ? menuKeyEquivalent(*key) : std::nullopt;
    // No key, or one without a menu equivalent, gives an empty sequence, which clears the shortcut
    // shown.
    return equivalent ? equivalent->keySequence() : QKeySequence();
}

}

VeskRecordingMenuSection::VeskRecordingMenuSection(QMenu* menu, VeskRecordingFlow& flow, bool suspendsRecordKey, Clock& clock)
    : QObject(menu)
    , m_menu(menu)
    , m_flow(&flow)
    , m_suspendsRecordKey(suspendsRecordKey)
    , m_clock(&clock)
{
}

VeskRecordingMenuSection* VeskRecordingMenuSection::install(
    QMenu* menu, VeskRecordingFlow& flow, QAction* before, bool suspendsRecordKey, Clock& clock)
{
    auto* section = new VeskRecordingMenuSection(menu, flow, suspendsRecordKey, clock);
    auto add = [&](const char* title, auto action) {
        auto* item = new QAction(recordingMenuText(title), menu);
        item->setShortcutContext(Qt::WidgetShortcut); // shown for the global key, never an in-app one
        connect(item, &QAction::triggered, section, [section, action] {
            // The record key is given back before the action runs, without waiting for the menu to
            // report its closing. If aboutToHide comes as well, the second call finds the flag
            // cleared and changes nothing.
            section->menuDidClose();
            if (section->m_flow)
                action(*section->m_flow);
        });
        // Each entry goes in before the same action, so they appear in the order they are added.
        menu->insertAction(before, item);
        return item;
    };
    section->m_record = add("Record Screen", [](VeskRecordingFlow& f) { f.requestRecording(); });
    section->m_stop = add("Stop Recording", [](VeskRecordingFlow& f) { f.stop(); });
    section->m_pause = add("Pause Recording", [](VeskRecordingFlow& f) { f.togglePause(); });
    section->m_cancel = add("Cancel Recording", [](VeskRecordingFlow& f) { f.cancel(); });
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->insertAction(before, separator);
    connect(menu, &QMenu::aboutToShow, section, &VeskRecordingMenuSection::menuWillOpen);
    connect(menu, &QMenu::aboutToHide, section, &VeskRecordingMenuSection::menuDidClose);
    connect(&flow, &VeskRecordingFlow::changed, section, &VeskRecordingMenuSection::refresh);
    section->refresh();
    return section;
}

void VeskRecordingMenuSection::refresh()
{
    if (!m_flow)
        return;
    using Phase = VeskRecordingFlow::Phase;
    const Phase phase = m_flow->phase();
    // canStop() can be true while still preparing, once the countdown has ended: then Stop is
    // enabled and Pause shows disabled. While finishing, both show disabled.
    const bool recording = m_flow->canStop() || phase == Phase::finishing;
    m_record->setVisible(phase == Phase::idle);
    m_record->setShortcut(recordingMenuKeys(m_flow->displayedHotKey(VeskRecordingShortcut::record)));
    m_stop->setVisible(recording);
    m_stop->setEnabled(m_flow->canStop());
    m_stop->setShortcut(recordingMenuKeys(m_flow->displayedHotKey(VeskRecordingShortcut::stop)));
    m_pause->setVisible(recording);
    m_pause->setEnabled(phase == Phase::active);
    m_pause->setText(recordingMenuText(m_flow->state().kind == RecordingState::Kind::paused ? "Resume Recording" : "Pause Recording"));
    m_cancel->setVisible(phase == Phase::preparing || phase == Phase::active);
}

QString VeskRecordingMenuSection::shortcutText(const VeskRecordingFlow& flow, VeskRecordingShortcut shortcut)
{
    return recordingMenuKeys(flow.displayedHotKey(shortcut)).toString(QKeySequence::NativeText);
}

void VeskRecordingMenuSection::menuWillOpen()
{
    refresh();
    // When the key is already suspended, the running suspension and its timer are left alone.
    if (!m_suspendsRecordKey || !m_flow || !m_flow->enabled || m_flow->recordHotKeySuspendedForMenu)
        return;
    // While this is set, updateHotKeys passes over the record key, so a phase change with the menu
    // open does not grab it again.
    m_flow->recordHotKeySuspendedForMenu = true;
    m_flow->releaseRecordHotKeyForMenu();
    // If the menu is still visible when this fires, the key stays released and the menu's closing
    // gives it back.
    m_failSafe = m_clock->schedule(failSafeDelay, [this] {
        if (!m_menu || !m_menu->isVisible())
            menuDidClose();
    });
}

void VeskRecordingMenuSection::menuDidClose()
{
    m_failSafe.cancel();
    if (!m_flow || !m_flow->recordHotKeySuspendedForMenu || !m_suspendsRecordKey)
        return;
    // Cleared first, because updateHotKeys would otherwise skip the record key and leave it
    // unregistered.
    m_flow->recordHotKeySuspendedForMenu = false;
    m_flow->updateHotKeys();
}

}
