#pragma once

#include "KivoVeskApp/Editor/VeskBarButton.h"

namespace kivo {

// One input of the recording (camera, microphone, system audio, pointer,
// clicks): its symbol on a 32-point tile, a small accent dot below while it is
// on, and a warning badge at the top corner while its access is missing (then
// neither dot nor selected look).
class VeskRecordingInputToggle : public VeskBarButton {
    Q_OBJECT
public:
    VeskRecordingInputToggle(const QString& symbolName, QWidget* parent = nullptr);

    void setInputState(bool on, bool permissionRequired);
    bool isOn() const { return m_on; }
    bool permissionRequired() const { return m_permissionRequired; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
    bool m_permissionRequired = false;
};

}
