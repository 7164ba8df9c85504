#pragma once

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <functional>
#include <span>

class QKeyEvent;

namespace kivo {

class VeskCanvasView;

// One editor's top-level window. It lays out the bars, the canvas area and
// the hairlines between them, routes Ctrl+C to its canvas's document, and
// asks its controller before it closes.
class VeskEditorWindow : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        QWidget* topBar = nullptr;
        QWidget* canvasArea = nullptr;
        QWidget* bottomBar = nullptr;
        QWidget* topHairline = nullptr;
        QWidget* bottomHairline = nullptr;
        QWidget* cropHairline = nullptr;
    };
    struct Delegate {
        std::function<bool()> shouldClose;
        std::function<void()> willClose;
        std::function<void()> didResize;
    };

    explicit VeskEditorWindow(QWidget* parent = nullptr);

    QPointer<VeskCanvasView> copyCanvas;

    void setParts(Parts parts) { m_parts = parts; }
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    void setTopBarHeight(int height);
    int topBarHeight() const { return m_topBarHeight; }
    void layoutContent();

    // The copy shortcut acted on: true when it was the shortcut and the
    // editor copied (the image, or the selected text of an open text edit).
    bool handleCopyShortcut(QKeyEvent& event);
    // A window-modal dialog (Save As, an alert) is up over this window.
    bool hasAttachedSheet() const;

    // The window manager's frame around an editor window, as last seen on
    // one that is up or was hidden (none before the first): a window about
    // to be placed has no frame yet, but its whole frame, title bar
    // included, must fit where it goes.
    static QMargins knownFrameMargins();

    // Call right after showing the window: its native window is made and the
    // window manager is mapping it, and the store's pages are readied now (as
    // at the first expose, below) while the window manager works instead of
    // after it. Once per window; nothing once the store is readied.
    void readyBackingStore();

    // Where the backing store's memory lay when it was readied before the
    // first paint (empty until then, or where the system refused).
    // For tests, to compare with the store the paint used; it may be gone.
    std::span<const std::byte> populatedStore() const { return m_populatedStore; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyAppearance();
    void populateBackingStore();

    Parts m_parts;
    Delegate m_delegate;
    int m_topBarHeight = 48;
    bool m_watchingFirstExpose = false;
    std::span<const std::byte> m_populatedStore;
};

// The one-point line between the canvas area and a bar; clicks pass through.
class VeskChromeDividerView : public QWidget {
public:
    explicit VeskChromeDividerView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
