#pragma once

#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

namespace kivo {

class VeskRecordingControlBar;

// Puts the control bar's access popover on screen while the bar's flag for
// the camera or the microphone is up: a floating panel above the toggle, its
// arrow side down, rebuilt when the kind or the reopen offer changes. When it
// comes on screen the bar re-reads access.
class VeskRecordingPermissionPopoverHost : public QObject {
    Q_OBJECT
public:
    explicit VeskRecordingPermissionPopoverHost(VeskRecordingControlBar& bar);
    ~VeskRecordingPermissionPopoverHost() override;

    // Shows, rebuilds or hides the popover after the bar's flags.
    void update();
    QWidget* panel() const { return m_panel; }
    VeskRecordingPermissionPopover* popover() const { return m_popover; }

private:
    void close();

    VeskRecordingControlBar* m_bar;
    QPointer<QWidget> m_panel;
    QPointer<VeskRecordingPermissionPopover> m_popover;
    bool m_restartOffered = false;
};

}
