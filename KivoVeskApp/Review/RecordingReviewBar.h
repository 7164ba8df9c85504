#pragma once

#include "KivoVesk/VideoEdit/VideoExportQuality.h"

#include <QtWidgets/QWidget>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;

namespace kivo {

class RecordingDragHandleView;
class RecordingReviewModel;
class VeskBarButton;

// The bottom row of the review window, where an edited recording leaves it:
// the drag handle, the length and estimated size of the result, the export
// quality menu, Copy, Save, Save as and Show in Files; while a render runs,
// its progress with Cancel instead. The model's short notices ("Recording
// copied") float above the bar as a toast.
class RecordingReviewBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copy;
        std::function<void()> save;
        std::function<void()> saveAs;
        std::function<void()> reveal;
        std::function<void(std::exception_ptr)> error;
    };

    static constexpr int barHeight = 44;

    RecordingReviewBar(RecordingReviewModel& model, Actions actions, QWidget* parent = nullptr);
    ~RecordingReviewBar() override;

    // "00:12.40 · ~12.3 MB": the kept length and the estimated size.
    QString summaryText() const;
    // "1080p  1920×1080 · ~12.3 MB".
    QString qualityItemText(VideoExportQuality quality) const;
    static QString qualityTitle(VideoExportQuality quality);
    // "Exporting… 42%".
    static QString progressText(double progress);
    // The quality menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> buildQualityMenu();
    void selectQuality(VideoExportQuality quality);
    void cancelExport();

    RecordingDragHandleView* dragHandle() const { return m_dragHandle; }
    QLabel* summaryLabel() const { return m_summary; }
    VeskBarButton* qualityButton() const { return m_quality; }
    VeskBarButton* copyButton() const { return m_copy; }
    VeskBarButton* saveButton() const { return m_save; }
    VeskBarButton* saveAsButton() const { return m_saveAs; }
    VeskBarButton* revealButton() const { return m_reveal; }
    QWidget* progressRow() const { return m_progressRow; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    VeskBarButton* cancelButton() const { return m_cancel; }
    QWidget* noticeToast() const { return m_toast; }
    QLabel* noticeLabel() const { return m_toastText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeToast();

    RecordingReviewModel* m_model;
    Actions m_actions;
    RecordingDragHandleView* m_dragHandle = nullptr;
    QWidget* m_outputsRow = nullptr;
    QLabel* m_summary = nullptr;
    VeskBarButton* m_quality = nullptr;
    VeskBarButton* m_copy = nullptr;
    VeskBarButton* m_save = nullptr;
    VeskBarButton* m_saveAs = nullptr;
    VeskBarButton* m_reveal = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    VeskBarButton* m_cancel = nullptr;
    QWidget* m_toast = nullptr;
    QLabel* m_toastIcon = nullptr;
    QLabel* m_toastText = nullptr;
};

}
