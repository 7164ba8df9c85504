#pragma once

#include "KivoCore/FileItem.h"

#include <QtWidgets/QWidget>

#include <optional>
#include <set>
#include <utility>
#include <vector>

class QPushButton;

namespace kivo {

class FloatShelf;

// The one view of the shelf's panel: a header (title, grid/list switch,
// collapse), the files as a three-column grid or a list, and a footer (drag
// all, actions, clear); collapsed, a stack of three pictures with a count
// badge that expands the shelf. It draws the shelf's model and changes it
// only through the shelf's operations. Files are dragged out and dropped in
// as text/uri-list, copy only.
class FloatSurface : public QWidget {
    Q_OBJECT
public:
    FloatSurface(FloatShelf& shelf, QWidget* parent);

    QRect itemRect(int index) const;
    // A list row's metadata line ("PDF document · 12 pages · 900.0 kB") for
    // `width` points in `font`: the leading parts go first, so the count and
    // size are never cut; only a single part left that is still too wide is
    // shortened.
    static QString fittedMetadata(const QString& line, const QFont& font, int width);
    int contentHeight() const;
    int maxScrollOffset() const;
    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int offset) { m_scrollOffset = offset; }
    void clampScrollOffset();
    std::optional<std::pair<FileItem, QRect>> hitItem(QPoint point) const;
    const std::optional<QUrl>& focusedURL() const { return m_focusedURL; }

    // Keeps the focus on a file that is still on the shelf after its items changed.
    void reconcileFocus(const std::vector<FileItem>& previousItems);
    void moveFocus(int step, bool toggling);
    void toggleFocusedSelection();
    void removeFocusedItem();
    void toggleSelection(const QUrl& url);
    void scrollToReveal(int index);
    // The URLs a press on a file carries: the selection when it holds the file, else the file alone.
    std::vector<QUrl> dragURLs() const;
    void performActions();
    // Shows, hides, places and enables the buttons for the shelf's current state.
    void refreshControls();

    // Takes a file off the shelf for the keyboard or an assistive technology.
    void removeFromShelf(const QUrl& url);
    FloatShelf& shelf() const { return m_shelf; }

    QPushButton* actionsButton() const { return m_actionsButton; }
    QPushButton* expandButton() const { return m_expandButton; }
    QPushButton* gridButton() const { return m_gridButton; }
    QPushButton* listButton() const { return m_listButton; }
    QPushButton* collapseButton() const { return m_collapseButton; }
    QPushButton* clearButton() const { return m_clearButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    void selectionDidChange();
    void setSelection(std::set<QUrl> selection);
    void startDrag(const std::vector<QUrl>& urls, QPoint at);
    void endDropHover();
    void setDragging(bool dragging);
    int indexOf(const QUrl& url) const;

    FloatShelf& m_shelf;
    QPushButton* m_actionsButton;
    QPushButton* m_gridButton;
    QPushButton* m_listButton;
    QPushButton* m_collapseButton;
    QPushButton* m_clearButton;
    QPushButton* m_expandButton;
    std::optional<QUrl> m_focusedURL;
    std::optional<QPoint> m_hover;
    std::optional<QPoint> m_down;
    std::optional<QUrl> m_downURL;
    bool m_draggingAll = false;
    bool m_dragOutRunning = false;
    int m_scrollOffset = 0;
};

}
