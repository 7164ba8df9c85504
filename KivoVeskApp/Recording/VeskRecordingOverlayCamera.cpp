/*
 * Shows, hides and places the camera bubble for the model's current target. It first lets the
 * controller put the bubble at its own position, then reads that position back and compares it
 * with the control bar, and shows the bubble a second time only when the two overlap.
 */
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"

#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace kivo {

void VeskRecordingOverlay::updateCamera(VeskRecordingControlModel& model, const std::vector<DisplayCapture>& displays,
    const std::vector<CapturableWindow>& windows)
{
    if (!m_camera)
        return;
    // A window the user has picked is looked up by itself, so its frame comes from the model even
    // when the passed list lacks it.
    const std::vector<CapturableWindow> list = model.selectedWindow() ? std::vector<CapturableWindow> { *model.selectedWindow() } : windows;
    const auto frame = model.target() ? VeskRecordingOverlayLayout::contentFrame(*model.target(), displays, list) : std::nullopt;
    const double primary = VeskRecordingPanels::primaryHeight(displays);
    const bool screenExists = !QGuiApplication::screens().isEmpty();
    if (!model.options().camera || model.cameraPermission() != VeskRecordingControlModel::PermissionState::granted || !frame
        || !screenExists)
        return m_camera->hide();
    m_camera->setPrimaryHeight(primary);
    m_camera->show(*frame, std::nullopt, VeskCameraPlacement::defaultDiameter);
    if (!m_controlPanel || !m_controlPanel->isVisible())
        return;
    // A bubble under the bar moves to the first corner of the target where it is clear of it.
    const QRectF n = m_camera->position().value();
    // The position is in fractions of the frame measured from its upper edge, while y grows
    // upwards here. For a frame 500 high starting at 0 and fractions 0.1 to 0.3, the lower edge is
    // 500 - 0.3 * 500 = 350.
    const QRectF bubble(frame->left() + n.left() * frame->width(), frame->bottom() - n.bottom() * frame->height(),
        n.width() * frame->width(), n.height() * frame->height());
    // The flip is its own inverse, so qtRect also turns the panel's Qt geometry into AppKit
    // points.
    const QRectF panel = VeskRecordingPanels::qtRect(QRectF(m_controlPanel->geometry()), primary);
    if (!bubble.intersects(panel))
        return;
    // With no clear corner the bubble stays where the first show put it, partly under the bar.
    if (const auto centre = VeskRecordingOverlayLayout::cameraBubbleCenter(*frame, bubble.width(), panel))
        m_camera->show(*frame, centre, bubble.width());
}

}
