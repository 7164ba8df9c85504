#pragma once

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAspect.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditGesture.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayHandle.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace kivo {

class PlissaSurfaceView;
class RecordingOverlayAccessibility;
class RecordingOverlayBlurBar;
class RecordingOverlayCropBar;
class RecordingOverlayEditor;
class RecordingReviewModel;

// The crop and blur editor laid over the review's picture: a transparent
// widget covering the player view, told on every layout where the picture
// lies (`setVideoRect`, in its own top-left coordinates). It draws what its
// `RecordingOverlayEditor` says, hands it the pointer, and holds the crop
// bar with its size badge and the blur bar. With no edit mode, during an
// export, or on a press outside the picture the pointer goes on to the player.
class RecordingVideoOverlay : public QWidget {
    Q_OBJECT
public:
    using Handle = RecordingOverlayHandle;
    using Aspect = RecordingOverlayAspect;
    using EditGesture = RecordingOverlayEditGesture;

    RecordingVideoOverlay(RecordingReviewModel& model, QWidget* parent = nullptr);
    ~RecordingVideoOverlay() override;

    void setVideoRect(const QRectF& rect);

    RecordingOverlayEditor& editor() const { return *m_editor; }
    RecordingOverlayCropBar* cropBar() const { return m_cropBar; }
    RecordingOverlayBlurBar* blurBar() const { return m_blurBar; }
    PlissaSurfaceView* sizeBadge() const { return m_badge; }
    QString sizeBadgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    RecordingOverlayEditor* m_editor;
    RecordingOverlayCropBar* m_cropBar;
    RecordingOverlayBlurBar* m_blurBar;
    PlissaSurfaceView* m_badge;
    QLabel* m_badgeText;
    std::unique_ptr<RecordingOverlayAccessibility> m_accessibility;
    std::optional<QPointF> m_dragStart;
    // Whether the last refresh left something drawn on the picture.
    bool m_drewContent = true;
};

}
