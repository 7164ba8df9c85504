#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QKeyEvent;

namespace kivo {

class VeskCanvasView;
class PageWarming;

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
    ~VeskEditorWindow() override;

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

    // Makes the native window and sizes its backing store as the first paint
    // will ask, then readies the store's pages on another thread. A new
    // window's store is fresh memory, and its first paint spent most of its
    // time taking it in page by page; this way the pages come in while the
    // editor's parts are built and the window manager maps the window. The
    // window finishes the work (helping with what is left) before the window
    // system's first expose or resize reaches it, so nothing is drawn into
    // the store before. Call once the window has its size and place. X11
    // only; elsewhere it does nothing.
    void readyBackingStore();
    // Ends the readying, the calling thread taking the pages still to do.
    // Right after the window is shown the main thread has nothing else to do
    // until the window manager has mapped it, and helping then ends the work
    // sooner than waiting for the window system's first event.
    void finishReadyingBackingStore();
    // The readying is still under way (for tests).
    bool readyingBackingStore() const { return m_storePages != nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyAppearance();

    Parts m_parts;
    Delegate m_delegate;
    int m_topBarHeight = 48;
    // Finished before the store can be drawn into or go with the window.
    std::unique_ptr<PageWarming> m_storePages;
};

// The one-point line between the canvas area and a bar; clicks pass through.
class VeskChromeDividerView : public QWidget {
public:
    explicit VeskChromeDividerView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
