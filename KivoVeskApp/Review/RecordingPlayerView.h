#pragma once

#include "KivoVesk/VideoEdit/ReviewPlayer.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace kivo {

// The review window's video: the frames of its ReviewPlayer, scaled to fit and
// letterboxed on black (the whole frame, its aspect kept). The player is told
// the view's size, so that it converts its frames to that size rather than
// whole, and they are drawn as they come. The crop and blur
// overlay sits on it as a child that always covers the whole view and is told
// the video's rectangle (top-left coordinates of the view) whenever it moves.
class RecordingPlayerView : public QWidget {
public:
    explicit RecordingPlayerView(QWidget* parent = nullptr);
    ~RecordingPlayerView() override;

    // Shows the player's frames from now on (none: shows nothing); the view
    // does not own the player, which must outlive it or be taken away first
    // (setPlayer(nullptr)), and stops listening when given another.
    void setPlayer(ReviewPlayer* player);
    ReviewPlayer* player() const { return m_player; }

    // Shows one frame (what the player delivers).
    void showFrame(const QImage& frame);
    const QImage& currentFrame() const { return m_frame; }

    // The rectangle the video occupies, in the view's coordinates; empty before
    // the first frame.
    QRectF videoRect() const;

    // A child kept over the whole view (the crop and blur overlay); the view
    // takes it as its child, it does not replace an earlier one's parent.
    void setOverlay(QWidget* overlay);
    QWidget* overlay() const { return m_overlay; }

    // Runs whenever videoRect() changes (a new frame size, a resize).
    void setVideoRectObserver(std::function<void(const QRectF& rect)> observer);
    // Runs once, when the first frame has been painted and handed to the
    // window (not when it arrives: work it starts would share the cores with
    // that paint).
    void setFirstFrameObserver(std::function<void()> observer);

    // A line said on the black before the first frame (none: plain black),
    // wrapped to the view's width.
    void setPlaceholder(const QString& text);
    const QString& placeholder() const { return m_placeholder; }

    // The letterboxed rectangle of a picture of `frame` size in `bounds`.
    static QRectF fittedRect(const QSizeF& frame, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void noteVideoRect();
    // Tells the player the view's size in pixels: the most its frames need.
    void tellDisplaySize();

    ReviewPlayer* m_player = nullptr;
    QImage m_frame;
    QString m_placeholder;
    QPointer<QWidget> m_overlay;
    QRectF m_lastVideoRect;
    std::function<void(const QRectF&)> m_videoRectObserver;
    std::function<void()> m_firstFrameObserver;
};

}
