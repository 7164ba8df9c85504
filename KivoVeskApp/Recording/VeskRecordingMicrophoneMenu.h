#pragma once

#include "KivoVeskApp/Recording/VeskRecordingMicrophoneDevices.h"

#include <QtWidgets/QMenu>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

class VeskRecordingControlModel;

// The microphone menu: "System Default", then the devices in the sound
// server's order, the stored one ticked. A stored device that is gone ticks
// nothing. Built anew each time it opens.
class VeskRecordingMicrophoneMenu : public QMenu {
    Q_OBJECT
public:
    using OnSelect = std::function<void(std::optional<std::string>)>;

    VeskRecordingMicrophoneMenu(const VeskRecordingMicrophoneDevices& devices, const std::optional<std::string>& selected,
        bool isRecording, OnSelect onSelect, QWidget* parent = nullptr);

    void selectDevice(QAction* item);

    // The factory the flow installs as the model's microphone menu; it holds the
    // model weakly.
    static std::function<QMenu*()> factory(VeskRecordingControlModel& model, VeskRecordingMicrophoneDevices devices);

private:
    bool m_isRecording;
    OnSelect m_onSelect;
};

}
