/*
 * Builds the recording section of the settings pane and keeps its microphone switch in step with
 * the sound server. A choice goes both into m_state.recordingOptions and, through
 * VeskRecordingPreferences, into the defaults. The capabilities decide whether HEVC, the
 * microphone and click highlighting get a control or a line of text instead. Turning the
 * microphone on runs from setMicrophone through refreshMicrophoneAccess, which makes the
 * permission object, to an answer that may come later. showMicrophoneNotice works out the notice's
 * visibility afresh from the shared state after each of these steps.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsSwitch.h"

#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"
#include "Platform/Defaults.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

namespace kivo {

namespace {

// A 140-point picker of (title, value) items showing `current`; `changed`
// hears a new choice only, never the one already shown.
template <class Value>
QComboBox* recordingPicker(const QString& title, const std::vector<std::pair<QString, Value>>& items, Value current,
    QObject* context, std::function<void(Value)> changed)
{
    auto* picker = new QComboBox;
    picker->setAccessibleName(title);
    picker->setFixedWidth(140);
    // A `current` that matches no item leaves the box on its first entry, which Qt selects when an
    // empty box gets an item. `last` below still holds the unmatched value, so picking that first
    // entry then counts as a change.
    for (const auto& [label, value] : items) {
        picker->addItem(label, int(value));
        if (value == current)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // Qt emits activated for a user's pick only, but also when the shown entry is picked again,
    // hence `last`. Starting at 30 fps, picking 60 calls `changed`, 60 again does not, and 30
    // does. The lambda owns a copy of `items`, because the caller's list is gone by then, and the
    // connection ends with `context`.
    QObject::connect(picker, &QComboBox::activated, context, [picker, changed, items, last = current](int index) mutable {
        const Value value = items.at(std::size_t(index)).second;
        if (value == last)
            return;
        last = value;
        changed(value);
    });
    return picker;
}

}

void VeskSettingsTab::addRecordingSection()
{
    RecordingOptions& options = m_state.recordingOptions;
    auto* section = new SettingsSection(text("Recording"));
    std::vector<std::pair<QString, RecordingCodec>> codecs { { text("MP4 (H.264)"), RecordingCodec::h264 } };
    if (m_capabilities.supportsHEVC)
        codecs.emplace_back(text("MP4 (HEVC)"), RecordingCodec::hevc);
    section->addRow(makeRow("Format",
        { recordingPicker<RecordingCodec>(text("Format"), codecs, options.codec, this, [this](RecordingCodec codec) {
            m_state.recordingOptions.codec = codec;
            VeskRecordingPreferences(defaults()).saveCodec(codec);
        }) }));
    if (!m_capabilities.supportsHEVC) {
        // Said, not hidden behind a greyed control: what this machine lacks.
        auto* missing = new QLabel(text("MP4 (HEVC) needs an HEVC encoder in the installed FFmpeg"));
        missing->setForegroundRole(QPalette::PlaceholderText);
        missing->setWordWrap(true);
        section->addRow(missing);
    }
    section->addRow(makeRow("Frame Rate",
        { recordingPicker<RecordingFrameRate>(text("Frame Rate"),
            { { text("30 fps"), RecordingFrameRate::fps30 }, { text("60 fps"), RecordingFrameRate::fps60 } },
            options.frameRate, this, [this](RecordingFrameRate rate) {
                m_state.recordingOptions.frameRate = rate;
                VeskRecordingPreferences(defaults()).saveFrameRate(rate);
            }) }));
    section->addRow(makeRow("Resolution",
        { recordingPicker<RecordingResolution>(text("Resolution"),
            { { text("Standard (1x)"), RecordingResolution::standard }, { text("HiDPI"), RecordingResolution::native } },
            options.resolution, this, [this](RecordingResolution resolution) {
                m_state.recordingOptions.resolution = resolution;
                VeskRecordingPreferences(defaults()).saveResolution(resolution);
            }) }));
    // `field` is captured by reference and binds to the member of m_state itself, so it stays
    // valid after this function returns and as long as the tab lives. `key` is kept as a bare
    // pointer and must point to text that lasts as long as the switch, as the class constants do.
    const auto switchRow = [this, section](const char* titleKey, bool& field, const char* key) {
        section->addRow(makeRow(titleKey, { makeSwitch(text(titleKey), field, [this, &field, key](bool on) {
            field = on;
            VeskRecordingPreferences(defaults()).saveSwitch(key, on);
        }) }));
    };
    switchRow("System Audio", options.systemAudio, VeskRecordingPreferences::systemAudioKey);
    if (m_capabilities.supportsMicrophone) {
        // The cast is unchecked, so makeSwitch has to return a VeskSettingsSwitch. The typed
        // pointer is kept because the answer in setMicrophone may have to turn the switch back.
        auto* toggle = static_cast<VeskSettingsSwitch*>(makeSwitch(text("Microphone"), options.microphone, [this](bool on) {
            setMicrophone(on);
        }));
        m_microphoneSwitch = toggle;
        section->addRow(makeRow("Microphone", { toggle }));
        m_microphoneNotice = new VeskRecordingMicrophoneDeniedNotice;
        section->addRow(m_microphoneNotice);
        // Until refreshMicrophoneAccess has made a permission object no status is known, so the
        // notice starts hidden even if the stored switch is on.
        showMicrophoneNotice();
    } else {
        auto* missing = new QLabel(text("No microphone found"));
        missing->setForegroundRole(QPalette::PlaceholderText);
        section->addRow(makeRow("Microphone", { missing }));
    }
    switchRow("Show Cursor", options.showsCursor, VeskRecordingPreferences::showsCursorKey);
    if (m_capabilities.supportsClickHighlight) {
        switchRow("Highlight Clicks", options.highlightsClicks, VeskRecordingPreferences::highlightsClicksKey);
    } else {
        // A short reason where the session is why: Wayland shows no app the clicks.
        auto* missing = new QLabel(RecordingCapabilities::seesClicks() ? text("Not available in this build")
                                                                       : text("Not on Wayland: apps cannot see clicks"));
        missing->setForegroundRole(QPalette::PlaceholderText);
        section->addRow(makeRow("Highlight Clicks", { missing }));
    }
    m_page->addSection(section);
}

// Off is written at once. On is written only with the answer of the sound
// server: a refused connection turns the switch back off, writes off, and
// leaves the notice showing how to allow it.
void VeskSettingsTab::setMicrophone(bool on)
{
    // Set before refreshMicrophoneAccess, which ends in showMicrophoneNotice and reads this flag
    // there.
    m_state.microphoneNoticeRequested = on;
    m_state.recordingOptions.microphone = on;
    if (!on) {
        VeskRecordingPreferences(defaults()).saveSwitch(VeskRecordingPreferences::microphoneKey, false);
        showMicrophoneNotice();
        return;
    }
    refreshMicrophoneAccess();
    // Without a permission object there is no answer to wait for, so nothing is written.
    if (!m_microphonePermission)
        return;
    // The answer may arrive after the pane is gone; the QPointer turns null then, and `this` must
    // not be touched before that check.
    m_microphonePermission->request([this, alive = QPointer<VeskSettingsTab>(this)](bool granted) {
        if (!alive)
            return;
        m_state.recordingOptions.microphone = granted;
        VeskRecordingPreferences(defaults()).saveSwitch(VeskRecordingPreferences::microphoneKey, granted);
        if (m_microphoneSwitch && m_microphoneSwitch->isChecked() != granted) {
            // Unblocked, setChecked(false) would come back as setMicrophone(false) and clear
            // microphoneNoticeRequested. With the signal held back, a refusal leaves the flag true
            // and the status denied, so the notice below appears beside a switch that is off.
            const QSignalBlocker quiet(m_microphoneSwitch.data());
            m_microphoneSwitch->setChecked(granted);
        }
        showMicrophoneNotice();
    });
}

// Asked again when the pane shows and when the app comes forward with the
// switch on: the user may have changed the sound server's rules meanwhile.
void VeskSettingsTab::refreshMicrophoneAccess()
{
    if (m_pane != VeskSettingsPane::recording || !m_capabilities.supportsMicrophone)
        return;
    // Made on first need and then kept. A factory in the environment takes precedence over the
    // live one and may return none.
    if (!m_microphonePermission) {
        m_microphonePermission = m_environment.microphonePermission ? m_environment.microphonePermission()
                                                                    : VeskRecordingMicrophonePermission::makeLive();
        if (!m_microphonePermission)
            return;
        // Connected only where the object is made, so that repeated refreshes don't stack up
        // handlers.
        connect(m_microphonePermission.get(), &VeskRecordingMicrophonePermission::changed, this, [this] { showMicrophoneNotice(); });
    }
    m_microphonePermission->refresh();
    showMicrophoneNotice();
}

VeskRecordingMicrophoneDeniedNotice* VeskSettingsTab::microphoneNotice() const
{
    return m_microphoneNotice;
}

// Needs both halves: a denied status with the switch never asked for stays quiet, and so does a
// request whose status is anything but denied. There is no notice widget where no microphone is
// supported.
void VeskSettingsTab::showMicrophoneNotice()
{
    if (!m_microphoneNotice)
        return;
    const bool denied = m_microphonePermission && m_microphonePermission->status() == VeskRecordingMicrophonePermission::Status::denied;
    m_microphoneNotice->setVisible(m_state.microphoneNoticeRequested && denied);
}

}
