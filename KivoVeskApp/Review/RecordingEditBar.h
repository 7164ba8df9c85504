#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace kivo {

class RecordingReviewModel;
class VeskBarButton;

// The row of editing controls above the timeline: play and pause, the source
// position, split, delete, crop, blur, mute, snapshot, undo, redo and revert.
// It holds no state: it labels and enables its buttons from the model and
// calls the model's operations; Snapshot is the window's. When the captioned
// row does not fit the width, Split to Snapshot lose their titles and Revert
// reads "Revert".
class RecordingEditBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 36;

    RecordingEditBar(RecordingReviewModel& model, std::function<void()> snapshot, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    // "00:12.40 / 01:05.00": the playhead and the source's duration.
    QString positionText() const;

    VeskBarButton* playButton() const { return m_play; }
    VeskBarButton* splitButton() const { return m_split; }
    VeskBarButton* deleteButton() const { return m_delete; }
    VeskBarButton* cropButton() const { return m_crop; }
    VeskBarButton* blurButton() const { return m_blur; }
    VeskBarButton* muteButton() const { return m_mute; }
    VeskBarButton* snapshotButton() const { return m_snapshotButton; }
    VeskBarButton* undoButton() const { return m_undo; }
    VeskBarButton* redoButton() const { return m_redo; }
    VeskBarButton* revertButton() const { return m_revert; }
    QLabel* positionLabel() const { return m_position; }

    void toggleCrop();
    void toggleMute();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshPosition();
    void applyCompact(bool compact);
    int fullRowWidth() const;
    int rowWidthBesidesPosition() const;

    RecordingReviewModel* m_model;
    std::function<void()> m_snapshot;
    bool m_compact = false;
    // The captioned row's width without the position text, as of the last
    // whole refresh.
    int m_rowWidthBesidesPosition = 0;
    VeskBarButton* m_play = nullptr;
    // What the play button shows now (none before the first refresh).
    std::optional<bool> m_playShowsPause;
    QLabel* m_position = nullptr;
    VeskBarButton* m_split = nullptr;
    VeskBarButton* m_delete = nullptr;
    VeskBarButton* m_crop = nullptr;
    VeskBarButton* m_blur = nullptr;
    VeskBarButton* m_mute = nullptr;
    VeskBarButton* m_snapshotButton = nullptr;
    VeskBarButton* m_undo = nullptr;
    VeskBarButton* m_redo = nullptr;
    VeskBarButton* m_revert = nullptr;
};

}
