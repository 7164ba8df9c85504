/*
 * Turns the control bar's calls into observed state and stored options. Values are written through
 * setObserved, so listeners hear of real differences, and option changes go on as one whole value
 * to the persist callback. Access requests may be answered late, so their callbacks check a
 * generation number and a lifetime token before they touch the model, and run the caller's done
 * either way. Wishes are separate from options: an input can be wanted while its option stays off
 * until access is granted. Refreshing access later can take a wish back and decide whether a
 * restart is offered.
 */
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"

#include "KivoPermissions/AppRelauncher.h"
#include "KivoPermissions/SettingsDestination.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "Platform/Localization.h"

namespace kivo {

// Takes over the callbacks of the setup. Access is not read here: the camera starts as not
// determined until a toggle, a request or a refresh finds out more.
VeskRecordingControlModel::VeskRecordingControlModel(Setup setup)
    : m_options(std::move(setup.options))
    , m_capabilities(std::move(setup.capabilities))
    , m_requestCamera(std::move(setup.requestCamera))
    , m_refreshCamera(std::move(setup.refreshCamera))
    , m_countdownEnabled(setup.countdownEnabled)
    , m_persistCountdown(std::move(setup.persistCountdown))
    , m_permission(std::move(setup.permission))
    , m_persist(std::move(setup.persist))
    , m_clock(setup.clock ? setup.clock : &Clock::system())
{
    // The other methods dereference m_permission without a check, so one has to exist even when
    // the setup brings none.
    if (!m_permission)
        m_permission = std::make_shared<VeskRecordingMicrophonePermission>(nullptr, nullptr);
    // The desktop's privacy places where it has them; on a desktop without one
    // the opener starts its settings program, or nothing.
    openMicrophoneSettings = [] { SettingsOpener::forSession().open(SettingsDestination::privacy(PrivacyAnchor::microphone)); };
    openCameraSettings = [] { SettingsOpener::forSession().open(SettingsDestination::privacy(PrivacyAnchor::camera)); };
    relaunch = [] { AppRelauncher::shared().requestRelaunch(); };
}

VeskRecordingControlModel::~VeskRecordingControlModel() = default;

// The field is written first, so listeners of changed() already see the new options when persist
// runs, and persist receives the stored value.
void VeskRecordingControlModel::setOptions(RecordingOptions options)
{
    setObserved(m_options, std::move(options));
    if (m_persist)
        m_persist(m_options);
}

void VeskRecordingControlModel::setCountdownEnabled(bool enabled)
{
    setObserved(m_countdownEnabled, enabled);
    if (m_persistCountdown)
        m_persistCountdown(m_countdownEnabled);
}

// The change works on a copy because setObserved compares old with new. Edited in place, both
// would be equal and changed() would not fire.
void VeskRecordingControlModel::changeOptions(const std::function<void(RecordingOptions&)>& change)
{
    RecordingOptions options = m_options;
    change(options);
    setOptions(std::move(options));
}

// HEVC on a machine without it is stored as H.264, so the options do not hold a codec the
// capabilities rule out. Other codecs pass unchanged.
void VeskRecordingControlModel::setCodec(RecordingCodec codec)
{
    changeOptions([&](RecordingOptions& options) { options.codec = codec == RecordingCodec::hevc && !m_capabilities.supportsHEVC ? RecordingCodec::h264 : codec; });
}

void VeskRecordingControlModel::setFrameRate(RecordingFrameRate rate)
{
    changeOptions([&](RecordingOptions& options) { options.frameRate = rate; });
}

void VeskRecordingControlModel::setResolution(RecordingResolution resolution)
{
    changeOptions([&](RecordingOptions& options) { options.resolution = resolution; });
}

void VeskRecordingControlModel::setSystemAudio(bool on)
{
    changeOptions([&](RecordingOptions& options) { options.systemAudio = on; });
}

void VeskRecordingControlModel::setShowsCursor(bool on)
{
    changeOptions([&](RecordingOptions& options) { options.showsCursor = on; });
}

void VeskRecordingControlModel::setHighlightsClicks(bool on)
{
    changeOptions([&](RecordingOptions& options) { options.highlightsClicks = on; });
}

void VeskRecordingControlModel::setMicrophoneDevice(std::optional<std::string> deviceID)
{
    // The lambda moves the device ID out of the parameter, which works because changeOptions runs
    // it exactly once.
    changeOptions([&](RecordingOptions& options) { options.microphoneDeviceID = std::move(deviceID); });
}

// Switching off takes effect at once. Switching on sets the wish first, so the bar can show it,
// and turns the option on when access is granted.
void VeskRecordingControlModel::setCameraWanted(bool wanted, std::function<void()> done)
{
    // Switching off takes a new number too, which makes a pending answer stale. Switching on takes
    // 1, switching off takes 2, and the answer to 1 then changes nothing but still runs done.
    const std::int64_t generation = ++m_cameraRequestGeneration;
    setObserved(m_cameraNoticeRequested, wanted);
    setObserved(m_cameraWanted, wanted);
    if (!wanted) {
        RecordingOptions options = m_options;
        options.camera = false;
        setOptions(std::move(options));
        cameraDidChange();
        if (done)
            done();
        return;
    }
    // The token is tested before any member is read, since the answer can arrive after the model
    // is gone.
    auto answer = [this, alive = std::weak_ptr<bool>(m_alive), generation, done = std::move(done)](bool granted) {
        if (!alive.expired() && m_cameraRequestGeneration == generation) {
            setObserved(m_cameraPermission, granted ? PermissionState::granted : PermissionState::denied);
            // A refusal takes the wish back but leaves m_cameraNoticeRequested set, so the denial
            // can still be explained to the user.
            setObserved(m_cameraWanted, granted);
            RecordingOptions options = m_options;
            options.camera = granted;
            setOptions(std::move(options));
            cameraDidChange();
        }
        if (done)
            done();
    };
    if (m_requestCamera)
        m_requestCamera(std::move(answer));
    else
        answer(false); // nothing to ask: no camera
}

// Leaves the notice flag alone, so a caller that switches off because of a denial keeps its
// notice.
void VeskRecordingControlModel::turnMicrophoneOff()
{
    setObserved(m_microphoneWanted, false);
    RecordingOptions options = m_options;
    options.microphone = false;
    setOptions(std::move(options));
}

// Follows the camera's pattern, with the access object asking. Without microphone support the
// wish, notice flag and options stay as they are, and done runs at once.
void VeskRecordingControlModel::setMicrophoneWanted(bool wanted, std::function<void()> done)
{
    const std::int64_t generation = ++m_microphoneRequestGeneration;
    if (!m_capabilities.supportsMicrophone) {
        if (done)
            done();
        return;
    }
    setObserved(m_microphoneNoticeRequested, wanted);
    if (!wanted) {
        turnMicrophoneOff();
        if (done)
            done();
        return;
    }
    setObserved(m_microphoneWanted, true);
    // Until the answer comes the wish is on while options.microphone keeps its old value. A
    // refusal resets both and leaves the notice flag set.
    m_permission->request([this, alive = std::weak_ptr<bool>(m_alive), generation, done = std::move(done)](bool granted) {
        if (!alive.expired() && m_microphoneRequestGeneration == generation) {
            if (granted) {
                RecordingOptions options = m_options;
                options.microphone = true;
                setOptions(std::move(options));
            } else {
                turnMicrophoneOff();
            }
        }
        if (done)
            done();
    });
}

// Reads camera access without asking for it. No callback, or an undecided answer, gives
// notDetermined. A denial also clears the wish and the option, while a grant records the state and
// does not turn the camera on.
void VeskRecordingControlModel::updateCameraPermission()
{
    const std::optional<bool> access = m_refreshCamera ? m_refreshCamera() : std::nullopt;
    if (!access) {
        setObserved(m_cameraPermission, PermissionState::notDetermined);
    } else if (!*access) {
        setObserved(m_cameraPermission, PermissionState::denied);
        setObserved(m_cameraWanted, false);
        RecordingOptions options = m_options;
        options.camera = false;
        setOptions(std::move(options));
        cameraDidChange();
    } else {
        setObserved(m_cameraPermission, PermissionState::granted);
    }
    // A restart is offered if the settings were opened during a denial and this reading is still
    // denied. A grant withdraws the offer.
    setObserved(m_cameraRestartOffered, m_cameraSettingsOpenedWhileDenied && m_cameraPermission == PermissionState::denied);
}

bool VeskRecordingControlModel::microphoneDenied() const
{
    return m_permission->status() == VeskRecordingMicrophonePermission::Status::denied;
}

// An input that is neither wanted nor has a notice requested is not read again, so an unused
// camera or microphone costs no access check.
void VeskRecordingControlModel::refreshPermissions()
{
    if (m_microphoneWanted || m_microphoneNoticeRequested) {
        m_permission->refresh();
        if (microphoneDenied())
            turnMicrophoneOff();
    }
    setObserved(m_microphoneRestartOffered, m_microphoneSettingsOpenedWhileDenied && microphoneDenied());
    if (m_cameraWanted || m_cameraNoticeRequested)
        updateCameraPermission();
}

// Access is read first because it may have changed since the last press. When denied, nothing is
// requested: the press raises the notice and the camera stays off.
void VeskRecordingControlModel::toggleCamera(std::function<void()> done)
{
    updateCameraPermission();
    if (m_cameraPermission != PermissionState::denied)
        return setCameraWanted(!m_cameraWanted, std::move(done));
    setObserved(m_cameraNoticeRequested, true);
    if (done)
        done();
}

void VeskRecordingControlModel::toggleMicrophone(std::function<void()> done)
{
    if (!m_capabilities.supportsMicrophone) {
        if (done)
            done();
        return;
    }
    // The status must be refreshed before both the restart offer and the denial test, which would
    // otherwise use an old answer.
    m_permission->refresh();
    setObserved(m_microphoneRestartOffered, m_microphoneSettingsOpenedWhileDenied && microphoneDenied());
    if (!microphoneDenied())
        return setMicrophoneWanted(!m_microphoneWanted, std::move(done));
    setObserved(m_microphoneNoticeRequested, true);
    turnMicrophoneOff();
    if (done)
        done();
}

// The flag is set before the settings open, so the refresh after the user returns can tell that
// this denial has already been taken there.
void VeskRecordingControlModel::openPermissionSettings(PermissionKind kind)
{
    if (kind == PermissionKind::microphone) {
        setObserved(m_microphoneSettingsOpenedWhileDenied, m_microphoneNoticeRequested && microphoneDenied());
        if (openMicrophoneSettings)
            openMicrophoneSettings();
    } else {
        setObserved(m_cameraSettingsOpenedWhileDenied, m_cameraNoticeRequested && m_cameraPermission == PermissionState::denied);
        if (openCameraSettings)
            openCameraSettings();
    }
}

// The stored offer changes on a refresh or toggle, so the notice flag and access state are tested
// again here. Clearing the microphone notice, for example, ends its offer at once.
bool VeskRecordingControlModel::isRestartOffered(PermissionKind kind) const
{
    if (kind == PermissionKind::microphone)
        return m_microphoneRestartOffered && m_microphoneNoticeRequested && microphoneDenied();
    return m_cameraRestartOffered && m_cameraNoticeRequested && m_cameraPermission == PermissionState::denied;
}

void VeskRecordingControlModel::reopenIfOffered()
{
    if (!isRestartOffered(PermissionKind::microphone) && !isRestartOffered(PermissionKind::camera))
        return;
    // The preparation is cancelled before the relaunch is requested, so it is not left open while
    // the app restarts.
    cancel();
    if (relaunch)
        relaunch();
}

// The window is looked up by ID for its details. If the list lacks it, the target stands and the
// selected window becomes empty, as it does for an area or display.
void VeskRecordingControlModel::selectTarget(const RecordingTarget& target, const std::vector<CapturableWindow>& windows)
{
    setObserved(m_target, std::optional<RecordingTarget>(target));
    std::optional<CapturableWindow> window;
    if (target.kind == RecordingTarget::Kind::window) {
        for (const CapturableWindow& candidate : windows) {
            if (candidate.id == target.id) {
                window = candidate;
                break;
            }
        }
    }
    setObserved(m_selectedWindow, std::move(window));
    // The timer goes with its notice. Left running, it could clear a later one too early.
    m_noticeTask.cancel();
    setObserved(m_notice, std::optional<std::string>());
    targetDidChange();
}

// Returns whether the target can stay. No target, or one that is not a window, counts as valid and
// is left alone.
bool VeskRecordingControlModel::revalidateWindowTarget(
    const std::vector<CapturableWindow>& windows, const RecordingTarget& fallback)
{
    if (!m_target || m_target->kind != RecordingTarget::Kind::window)
        return true;
    for (const CapturableWindow& window : windows) {
        if (window.id == m_target->id) {
            // The entry is replaced even though the ID is the same, because the window's frame may
            // differ in the new list.
            setObserved(m_selectedWindow, std::optional<CapturableWindow>(window));
            targetDidChange();
            return true;
        }
    }
    // The order matters: selectTarget clears the notice, so the message has to be set after it.
    selectTarget(fallback, {});
    showNotice(localized("KivoVeskApp", windowGoneNotice()));
    return false;
}

// Each call restarts the time. A notice set 3 seconds after another stays until second 7, not 4.
// Passing none clears the notice and starts no timer.
void VeskRecordingControlModel::showNotice(std::optional<std::string> text)
{
    m_noticeTask.cancel();
    setObserved(m_notice, text);
    if (!text)
        return;
    m_noticeTask = m_clock->schedule(noticeDuration, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            setObserved(m_notice, std::optional<std::string>());
    });
}

}
