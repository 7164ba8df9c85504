#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <exception>
#include <functional>

class QMimeData;

namespace kivo {

struct VeskStatusDropPayload;

// The drop window the tray menu opens: a tray icon takes no drops on most
// Linux desktops, so this small window is where files and images are dropped.
// It says what a drop does, draws a dashed border that turns solid accent while
// an accepted drag is over it, accepts only a copy of image files, video files
// or one image carried as data, and closes when a drop is performed, on
// Escape, and while a recording is under way (setDropsEnabled(false)).
class VeskStatusDropWindow final : public QWidget {
public:
    struct Actions {
        std::function<void(const QStringList& imageFiles)> openFiles; // may throw
        std::function<void(const QImage& image)> openImage;
        std::function<void(const QStringList& videoFiles)> openVideos; // none: videos are refused
        std::function<void(std::exception_ptr error)> presentError;
    };

    explicit VeskStatusDropWindow(Actions actions);

    // Shows the window at the top right of the screen under the pointer.
    void present();
    void setDropsEnabled(bool enabled);
    bool dropsEnabled() const { return m_enabled; }
    bool isTargeted() const { return m_targeted; }

    // The drop itself: opens the files, then the image data, then the videos;
    // stops at the first failure, which is presented. True when all opened.
    bool perform(const VeskStatusDropPayload& payload);
    // Whether a drag offering this data with these actions is accepted.
    bool accepts(const QMimeData& data, Qt::DropActions offered) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    Actions m_actions;
    bool m_enabled = true;
    bool m_targeted = false;
};

}
