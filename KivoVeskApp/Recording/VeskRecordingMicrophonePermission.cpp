/*
 * Keeps a three-way consent status fed by two injected callbacks. refresh() polls one for a
 * number, and request() refreshes first, then asks the other if consent is still not granted.
 * Their results go through setStatus(), and makeLive() binds both callbacks to the same sound
 * server watch.
 */
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"

#include "KivoVeskApp/Recording/PulseAudioSourceWatch.h"
#include "Platform/MainThread.h"

namespace kivo {

VeskRecordingMicrophonePermission::VeskRecordingMicrophonePermission(AuthorizationStatus status, RequestAccess request)
    : m_authorizationStatus(std::move(status))
    , m_requestAccess(std::move(request))
{
}

VeskRecordingMicrophonePermission::~VeskRecordingMicrophonePermission() = default;

void VeskRecordingMicrophonePermission::refresh()
{
    // An unset callback counts as 0 and so gives undetermined.
    switch (m_authorizationStatus ? m_authorizationStatus() : 0) {
    case 1:
    case 2:
        return setStatus(Status::denied);
    case 3:
        return setStatus(Status::granted);
    default:
        return setStatus(Status::undetermined);
    }
}

void VeskRecordingMicrophonePermission::request(std::function<void(bool granted)> done)
{
    refresh();
    if (m_status == Status::granted) {
        if (done)
            done(true);
        return;
    }
    // With no way to ask, undetermined becomes denied, so the caller still gets an answer.
    if (!m_requestAccess) {
        setStatus(Status::denied);
        if (done)
            done(false);
        return;
    }
    // The weak pointer expires with this object, so a late answer leaves the status alone but
    // still reaches done.
    m_requestAccess([this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](bool granted) {
        if (!alive.expired())
            setStatus(granted ? Status::granted : Status::denied);
        if (done)
            done(granted);
    });
}

void VeskRecordingMicrophonePermission::setStatus(Status status)
{
    if (m_status == status)
        return;
    // Stored before the signal, so a slot that reads status() sees the new value.
    m_status = status;
    emit changed();
}

std::shared_ptr<VeskRecordingMicrophonePermission> VeskRecordingMicrophonePermission::makeLive()
{
    auto watch = PulseAudioSourceWatch::shared();
    auto answer = [watch] {
        switch (watch->serverState()) {
        case PulseAudioSourceWatch::ServerState::ready:
            return 3;
        case PulseAudioSourceWatch::ServerState::refused:
            return 2;
        case PulseAudioSourceWatch::ServerState::connecting:
            return 0;
        }
        return 0;
    };
    // Nothing to ask on this desktop: the answer is whether the server took
    // the connection, once it has answered.
    auto request = [watch](std::function<void(bool)> granted) {
        // The state is read when the callback runs, not when it is registered: ready answers true,
        // the other states false.
        watch->whenAnswered([watch, granted = std::move(granted)] {
            granted(watch->serverState() == PulseAudioSourceWatch::ServerState::ready);
        });
    };
    return std::make_shared<VeskRecordingMicrophonePermission>(answer, request);
}

}
