/*
 * Builds the Capture & Shortcuts pane: one row per capture mode, one per recording shortcut, notes
 * on the desktop's own keys, and a line for shortcuts that could not be taken. A row's key travels
 * in one loop: the recorder or the options menu hands it to a store function, which writes it to
 * the capture feature or the recording flow and then calls rebuild(), so that new rows read the
 * stored keys back. The row being recorded is remembered in m_state, which outlives the widgets,
 * and m_recorders finds a row's key cap by its mode's raw value or by "record" and "stop".
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include "KivoInteraction/MenuKeyEquivalent.h"
#include "KivoPermissions/SettingsDestination.h"
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcutsOffer.h"
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsSwitch.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopSession.h"
#include "Platform/Localization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace kivo {

namespace {

// The caller attaches the menu. InstantPopup opens it on a plain press, and the style sheet
// removes the arrow Qt would draw for a button with a menu, which leaves just the icon. With no
// text on the button, the tooltip doubles as its accessible name.
QToolButton* captureOptionsButton(const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setIcon(PlissaSymbolImage::icon(PlissaSymbol(PlissaIcon::more)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

QString captureDisplayText(const std::optional<HotKey>& key, const QString& disabled)
{
    return key ? QString::fromStdString(key->displayString()) : disabled;
}

}

// Adds the whole section to m_page in reading order. The rows come first because they fill
// m_recorders, and the message label is made last, just before the first refreshShortcutMessage()
// writes into it.
void VeskSettingsTab::addCaptureSection()
{
    auto* section = new SettingsSection(text("Capture & Shortcuts"));
    for (const auto mode : CaptureModes::allCases) {
        const QString title = QString::fromStdString(captureModeTitle(mode));
        const auto parts = shortcutRow(mode, title);
        // Both row builders return exactly two widgets, the key cap and then the options button,
        // and the indexes here rely on that order.
        section->addRow(new SettingsRow(title, std::nullopt, rowAccessory({ parts[0], parts[1] })));
    }
    // The first string of each pair is an identifier, not a caption: it is passed to the recording
    // flow's functions and names the row in m_recorders, so it must stay untranslated. The second
    // is the key that text() looks up for the title.
    for (const auto& [shortcut, titleKey] : { std::pair<std::string, const char*> { "record", "Record Screen" },
             std::pair<std::string, const char*> { "stop", "Stop Recording" } }) {
        const QString title = text(titleKey);
        const auto parts = recordingShortcutRow(shortcut, title);
        section->addRow(new SettingsRow(title, std::nullopt, rowAccessory({ parts[0], parts[1] })));
    }
    // On Wayland no key is freed for a client: the desktop holds them all.
    const DesktopSession session = DesktopSession::current();
    // Decides two things that must agree: the wording of the note, and whether the offer row is
    // added further down. On X11 it is false and captureKeysNote() supplies the text; on Wayland,
    // true gives the GNOME wording plus the offer, false the general Wayland wording and no offer.
    const bool desktopKeys = session.isWayland() && VeskDesktopShortcuts::isOffered(session);
    auto* note = new QLabel(!session.isWayland()
            ? captureKeysNote()
            : desktopKeys ? text("On Wayland the shortcuts work as GNOME’s own: add them below, and change them in "
                                 "GNOME’s Keyboard Shortcuts.")
                          : text("On Wayland the desktop decides which shortcuts Kivo Vesk gets: it asks you when "
                                 "they are first used, and lists them in its Keyboard Shortcuts."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    // captureKeysNote() answers with an empty string when no capture mode has a key; hiding the
    // label then avoids showing a blank line.
    note->setVisible(!note->text().isEmpty());
    section->addRow(note);
    auto* open = new QPushButton(text("Open Keyboard Shortcuts"));
    connect(open, &QPushButton::clicked, this, [this] {
        // A function in the environment replaces the opener completely, so the error below can
        // come only from the built-in way, when it reports that nothing could be opened.
        if (m_environment.openKeyboardShortcuts) {
            m_environment.openKeyboardShortcuts();
            return;
        }
        if (!SettingsOpener::forSession().open(SettingsDestination::keyboardShortcuts()))
            setError(localized(VeskSettingsBundleKey,
                "This desktop has no keyboard settings Kivo Vesk can open. Look for Keyboard Shortcuts in its settings."));
    });
    section->addRow(rowAccessory({ open }));
    if (desktopKeys)
        section->addRow(desktopShortcutsOffer());
    auto* after = new QLabel(text("Open editor"));
    after->setForegroundRole(QPalette::PlaceholderText);
    section->addRow(makeRow("After capture", { after }));
    section->addRow(makeRow("Return to Select after drawing",
        { makeSwitch(text("Return to Select after drawing"), m_state.returnToSelect, [this](bool on) {
            m_state.returnToSelect = on;
            defaults().setBool(VeskSettingsStore::returnToSelectKey, on);
        }) }));
    // Starts out empty; refreshShortcutMessage() below sets both its text and its visibility.
    m_shortcutMessage = makeErrorLabel(QString());
    section->addRow(m_shortcutMessage);
    m_page->addSection(section);
    refreshShortcutMessage();
    // The label is the context object of this connection, not the tab, so the connection ends when
    // the label is destroyed. Otherwise each rebuild() would leave one more connection behind on a
    // feature that lives on.
    if (m_environment.feature)
        connect(m_environment.feature, &VeskFeature::changed, m_shortcutMessage, [this] { refreshShortcutMessage(); });
}

// The keys the note names are the user's own: those of them the desktop's
// screenshot tool also takes (to turn off there), else all of them (to check
// that nothing else takes them); no note without a key. Without the capture
// flow at hand, its keys are the ones it starts with.
QString VeskSettingsTab::captureKeysNote() const
{
    // Each mode with a key goes into `all`, and also into `shared` if it is one of the system's
    // screenshot shortcuts. With three keys of which one is shared, the note names just that one;
    // with none shared it names all three. The keys replace %@ after the lookup, so a translation
    // can place them where its grammar needs them.
    QStringList shared, all;
    for (const auto mode : CaptureModes::allCases) {
        const auto key = m_environment.feature ? m_environment.feature->hotKey(mode) : VeskFeature::defaultHotKey(mode);
        if (!key)
            continue;
        const QString shown = QString::fromStdString(key->displayString());
        all << shown;
        if (VeskFeature::isSystemScreenshotShortcut(*key))
            shared << shown;
    }
    if (!shared.isEmpty())
        return text("Click Open Keyboard Shortcuts, then turn off the desktop’s screenshot keys that Kivo Vesk uses (%@).")
            .replace(QStringLiteral("%@"), shared.join(QStringLiteral(", ")));
    if (!all.isEmpty())
        return text("Click Open Keyboard Shortcuts to check that no other program uses Kivo Vesk’s keys (%@).")
            .replace(QStringLiteral("%@"), all.join(QStringLiteral(", ")));
    return {};
}

// The capture flow's own words for a shortcut it could not take: another
// program's hold names the key, as its notice does; anything else is the
// short "Shortcut unavailable".
void VeskSettingsTab::refreshShortcutMessage()
{
    if (!m_shortcutMessage)
        return;
    VeskFeature* feature = m_environment.feature;
    QString message;
    if (feature) {
        // The loop stops at the first key held elsewhere, so with two such keys the line names
        // one; the other gets its turn at a refresh after the first is free.
        for (const auto& [mode, key] : feature->hotKeys())
            if (feature->isHeldElsewhere(key)) {
                message = QString::fromStdString(VeskCollisionNoticeCopy::makeHeld(key.displayString(), false).body);
                break;
            }
        // The general message is a fallback: it needs both that no held key was found and that the
        // feature has no retry of its keys pending. A held key is reported even during a retry.
        if (message.isEmpty() && !feature->hasHotKeyRetry())
            if (const auto unavailable = feature->unavailableShortcutMessage())
                message = QString::fromStdString(*unavailable);
    }
    m_shortcutMessage->setText(message);
    m_shortcutMessage->setVisible(!message.isEmpty());
}

// GNOME on Wayland: the app's keys become GNOME's own shortcuts, on the
// user's press of the offer's button; what GNOME then holds is read back into
// the rows, so they show the keys that really start a capture.
QWidget* VeskSettingsTab::desktopShortcutsOffer()
{
    // The offer receives this function rather than a finished list, so each call reads the keys as
    // they are at that moment, including changes made after the offer was built. A missing feature
    // or recording flow counts as having no key.
    auto shortcuts = [this] {
        return VeskDesktopShortcuts::withKeys(
            [this](CaptureMode mode) { return m_environment.feature ? m_environment.feature->hotKey(mode) : std::nullopt; },
            [this](const std::string& verb) {
                return m_environment.recordingShortcuts ? m_environment.recordingShortcuts.hotKey(verb) : std::nullopt;
            });
    };
    auto* offer = new VeskDesktopShortcutsOffer(shortcuts, QCoreApplication::applicationFilePath().toStdString());
    // Takes over what the desktop holds. A verb without a key is skipped, so a missing desktop
    // shortcut never disables the one stored here. Verbs that name no capture mode go to the
    // recording flow. Keys that are already equal are not written again: if one of three differs,
    // there is one setHotKey() call and one rebuild.
    connect(offer, &VeskDesktopShortcutsOffer::readBack, this, [this](const std::map<std::string, std::optional<HotKey>>& held) {
        bool changed = false;
        for (const auto& [verb, key] : held) {
            if (!key)
                continue;
            if (const auto mode = VeskDesktopShortcuts::captureModeOf(verb)) {
                if (m_environment.feature && m_environment.feature->hotKey(*mode) != key) {
                    m_environment.feature->setHotKey(key, *mode);
                    changed = true;
                }
            } else if (m_environment.recordingShortcuts && m_environment.recordingShortcuts.hotKey(verb) != key) {
                m_environment.recordingShortcuts.setHotKey(verb, key);
                changed = true;
            }
        }
        // The keys GNOME now holds for the app count as taken.
        if (m_environment.feature)
            m_environment.feature->refreshHotKeysAnew();
        // rebuild() replaces the sections, among them the offer that is still sending this signal,
        // so it waits until control is back in the event loop. With the tab as context, the call
        // is dropped if the tab is destroyed first.
        if (changed)
            QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    return offer;
}

bool VeskSettingsTab::focusShortcut(const HotKey& key)
{
    // Compares against the keys stored now, not the text on the caps. A disabled row has no key
    // and so can't match, a cap that was already destroyed is skipped through its QPointer, and if
    // two rows hold the same key the first one added gets the focus.
    for (const auto& [name, cap] : m_recorders) {
        std::optional<HotKey> held;
        if (const auto mode = CaptureModes::fromRawValue(name))
            held = m_environment.feature ? m_environment.feature->hotKey(*mode) : std::nullopt;
        else if (m_environment.recordingShortcuts)
            held = m_environment.recordingShortcuts.hotKey(name);
        if (cap && held == key) {
            cap->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// Makes the key cap and options button of one capture mode. Without a capture feature the row
// still appears, reads "Disabled", and storing a key writes nothing.
std::vector<QWidget*> VeskSettingsTab::shortcutRow(CaptureMode mode, const QString& title)
{
    VeskFeature* feature = m_environment.feature;
    const auto stored = feature ? feature->hotKey(mode) : std::nullopt;
    auto* cap = new VeskShortcutRecorder(title);
    cap->setDisplayText(captureDisplayText(stored, text("Disabled")));
    m_recorders.emplace_back(CaptureModes::rawValue(mode), cap);
    // The one way a key is changed from this row, used by recording, Disable and Reset alike. The
    // recording mark must be cleared before rebuild(), or the new row would find its own mode
    // there and start recording again.
    const auto store = [this, mode](std::optional<HotKey> key) {
        m_state.recording.reset();
        if (m_environment.feature)
            m_environment.feature->setHotKey(key, mode);
        ++m_state.revision;
        rebuild();
    };
    auto onRecord = [this, store](std::optional<HotKey> key) {
        // No key from the recorder means that recording ended without a choice: the stored
        // shortcut stays. Removing a shortcut goes through the menu, which calls store() with no
        // key.
        if (!key) {
            m_state.recording.reset();
            return;
        }
        store(key);
    };
    // If the sections are made anew while this mode is recording, the new cap carries on in place
    // of the old one.
    if (m_state.recording == mode)
        cap->setRecording(true, onRecord);
    connect(cap, &QAbstractButton::clicked, this, [this, mode, cap, onRecord] {
        if (m_state.recording == mode)
            return;
        // One capture row records at a time.
        for (const auto other : CaptureModes::allCases)
            if (other != mode)
                if (auto* previous = recorder(CaptureModes::rawValue(other)))
                    previous->setRecording(false);
        m_state.recording = mode;
        cap->setRecording(true, onRecord);
    });
    auto* options = captureOptionsButton(text("Shortcut options"));
    auto* menu = new QMenu(options);
    QAction* disable = menu->addAction(text("Disable shortcut"), this, [store] { store(std::nullopt); });
    disable->setEnabled(stored.has_value());
    menu->addAction(text("Reset shortcut"), this, [store, mode] { store(VeskFeature::defaultHotKey(mode)); });
    options->setMenu(menu);
    return { cap, options };
}

// Works as shortcutRow() does, but is keyed by name and goes through the environment's two
// functions. Its menu has no Reset entry, since RecordingShortcuts can read and write a key but
// offers no default to return to.
std::vector<QWidget*> VeskSettingsTab::recordingShortcutRow(const std::string& shortcut, const QString& title)
{
    // This reference serves only while the row is built; the lambdas below go through `this` to
    // m_environment instead, so they don't depend on a local name.
    const RecordingShortcuts& flow = m_environment.recordingShortcuts;
    const auto stored = flow ? flow.hotKey(shortcut) : std::nullopt;
    auto* cap = new VeskShortcutRecorder(title);
    cap->setDisplayText(captureDisplayText(stored, text("Disabled")));
    m_recorders.emplace_back(shortcut, cap);
    const auto store = [this, shortcut](std::optional<HotKey> key) {
        m_state.recordingShortcut.reset();
        if (m_environment.recordingShortcuts)
            m_environment.recordingShortcuts.setHotKey(shortcut, key);
        ++m_state.revision;
        rebuild();
    };
    auto onRecord = [this, store](std::optional<HotKey> key) {
        if (!key) {
            m_state.recordingShortcut.reset();
            return;
        }
        store(key);
    };
    if (m_state.recordingShortcut == shortcut)
        cap->setRecording(true, onRecord);
    connect(cap, &QAbstractButton::clicked, this, [this, shortcut, cap, onRecord] {
        if (m_state.recordingShortcut == shortcut)
            return;
        // The comparison is by content, because `shortcut` is a std::string. For "record" the loop
        // therefore stops just the "stop" row, if that row has a cap.
        for (const char* other : { "record", "stop" })
            if (other != shortcut)
                if (auto* previous = recorder(other))
                    previous->setRecording(false);
        m_state.recordingShortcut = shortcut;
        cap->setRecording(true, onRecord);
    });
    auto* options = captureOptionsButton(text("Shortcut options"));
    auto* menu = new QMenu(options);
    QAction* disable = menu->addAction(text("Disable shortcut"), this, [store] { store(std::nullopt); });
    disable->setEnabled(bool(flow) && stored.has_value());
    options->setMenu(menu);
    return { cap, options };
}

}
