#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QDrag;
class QLabel;
class QMimeData;

namespace kivo {

class PermissionStrings;

// A tile with the app's icon and name and the hint "Drag into the list": pressing
// on it and moving the pointer 4 points drags the app's desktop entry file, for a
// list of the desktop's settings that takes applications. One press starts at most
// one drag; a tile that does not allow dragging is dimmed and ignores the pointer.
class AppDragTile : public QWidget {
    Q_OBJECT
public:
    static constexpr double dragThreshold = 4;

    AppDragTile(std::filesystem::path desktopEntry, const QString& appName, const PermissionStrings& strings,
        bool allowsDrag, QWidget* parent = nullptr);

    void update(const QString& appName, const PermissionStrings& strings, bool allowsDrag);
    bool allowsDrag() const { return m_allowsDrag; }
    const std::filesystem::path& desktopEntry() const { return m_desktopEntry; }

    // What a drag carries: the entry's file URL as text/uri-list.
    static QMimeData* dragData(const std::filesystem::path& desktopEntry);
    // Runs the drag; tests replace it to see the drag without a nested event loop.
    void setDragStarter(std::function<void(QDrag*)> starter) { m_dragStarter = std::move(starter); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path m_desktopEntry;
    bool m_allowsDrag = false;
    std::optional<QPointF> m_pressPoint;
    QLabel* m_name = nullptr;
    QLabel* m_subtitle = nullptr;
    std::function<void(QDrag*)> m_dragStarter;
};

}
