#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace kivo {

// The microphone consent of one recording preparation (or the settings pane).
// On Linux outside a sandbox nobody asks: consent is granted when the sound
// server answers, denied when it refuses the connection, undetermined while
// it has not answered yet. changed() fires only when status() really changes.
class VeskRecordingMicrophonePermission : public QObject {
    Q_OBJECT
public:
    enum class Status { undetermined, granted, denied };
    // The system's answer in the form the design names: not determined 0,
    // restricted 1, denied 2, authorized 3; any other value counts as undetermined.
    using AuthorizationStatus = std::function<int()>;
    // Asks for access and answers once, on the main thread.
    using RequestAccess = std::function<void(std::function<void(bool granted)>)>;

    VeskRecordingMicrophonePermission(AuthorizationStatus status, RequestAccess request);
    ~VeskRecordingMicrophonePermission() override;

    Status status() const { return m_status; }
    void refresh();
    // Answers true without asking when already granted; otherwise asks (a denied
    // consent asks too: the system answers false at once).
    void request(std::function<void(bool granted)> done);

    // The consent of this session: the sound server's answer.
    static std::shared_ptr<VeskRecordingMicrophonePermission> makeLive();

signals:
    void changed();

private:
    void setStatus(Status status);

    AuthorizationStatus m_authorizationStatus;
    RequestAccess m_requestAccess;
    Status m_status = Status::undetermined;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
