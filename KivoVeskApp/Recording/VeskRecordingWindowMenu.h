#pragma once

#include "KivoVeskApp/Recording/VeskRecordingWindowProvider.h"

#include <QtWidgets/QMenu>

#include <functional>
#include <memory>

namespace kivo {

// The recordable windows as a menu, one entry per application: a window entry
// when it has one window ("App — Title"), else a submenu of its windows, each
// with its size at the right of a 290-point column. Entries carry their window.
class VeskRecordingWindowMenu : public QMenu {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const CapturableWindow&)>;

    static VeskRecordingWindowMenu* make(const std::vector<VeskRecordingWindowProvider::ApplicationGroup>& groups,
        bool isRecording, OnSelect onSelect, QWidget* parent = nullptr);
    static QString displayTitle(const CapturableWindow& window);
    static QString sizeText(const QRectF& frame);
    // The application's icon from its desktop entry, 16 x 16; null when none.
    static QIcon applicationIcon(const std::string& bundleIdentifier, const std::string& applicationName);

    void selectWindow(QAction* item);
    bool isRecording() const { return m_isRecording; }

private:
    VeskRecordingWindowMenu(bool isRecording, OnSelect onSelect, QWidget* parent);
    QAction* addWindowItem(const QString& title, const CapturableWindow& window);

    bool m_isRecording;
    OnSelect m_onSelect;
};

// Keeps one window menu current while a recording is prepared: reloads the
// groups each time the menu is about to open (the menu opens with what it has
// and changes in place), and applies only the newest reload.
class VeskRecordingWindowMenuSession : public QObject {
    Q_OBJECT
public:
    using Load = std::function<void(VeskAsync<std::vector<VeskRecordingWindowProvider::ApplicationGroup>>)>;

    VeskRecordingWindowMenuSession(std::vector<VeskRecordingWindowProvider::ApplicationGroup> groups, Load load,
        std::function<void(std::vector<CapturableWindow>)> onRefresh, std::function<void(std::exception_ptr)> onError,
        VeskRecordingWindowMenu::OnSelect onSelect);
    ~VeskRecordingWindowMenuSession() override;

    QMenu* menu() const { return m_menu.get(); }
    void refresh(VeskAsync<std::vector<CapturableWindow>> done);
    std::vector<CapturableWindow> windows() const { return VeskRecordingWindowProvider::windows(m_groups); }
    std::int64_t revision() const { return m_revision; }
    bool refreshing() const { return m_refreshing; }
    // What the menu does as it is about to open.
    void menuNeedsUpdate();

private:
    void rebuildMenu();

    std::unique_ptr<QMenu> m_menu;
    std::vector<VeskRecordingWindowProvider::ApplicationGroup> m_groups;
    Load m_load;
    std::function<void(std::vector<CapturableWindow>)> m_onRefresh;
    std::function<void(std::exception_ptr)> m_onError;
    VeskRecordingWindowMenu::OnSelect m_onSelect;
    std::unique_ptr<QMenu> m_actionOwner;
    bool m_refreshing = false;
    std::int64_t m_revision = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}

Q_DECLARE_METATYPE(kivo::CapturableWindow)
