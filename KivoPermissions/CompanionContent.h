#pragma once

#include "KivoPermissions/AppInstallLocation.h"
#include "KivoPermissions/ChecklistBoundView.h"
#include "KivoPermissions/PermissionItem.h"

#include <filesystem>
#include <functional>

namespace kivo {


// What the companion panel shows beside the desktop's settings while the user
// grants one item: the app's icon and "Turn on %@", the item's title, what to do
// there, the live status, hints for the usual dead ends, and the buttons back to
// the app and to restart it. Redrawn from the checklist whenever it changes.
class CompanionContent : public ChecklistBoundView {
    Q_OBJECT
public:
    struct Setup {
        std::filesystem::path desktopEntry;     // the app's desktop entry, for the drag tile
        std::filesystem::path applicationPath;  // shown in Files when it must move
        AppInstallLocation installLocation = AppInstallLocation::normal;
        bool tileAccepted = false;              // the place takes a dragged app
        std::function<void()> onBack;
    };

    static constexpr int width = 300;

    CompanionContent(PermissionChecklist& checklist, PermissionItem item, Setup setup, QWidget* parent = nullptr);

protected:
    void rebuild() override;

private:
    PermissionItem m_item;
    Setup m_setup;
    QWidget* m_body = nullptr;
};

// Opens the file manager with a file selected (org.freedesktop.FileManager1),
// or the folder that holds it.
void showInFileManager(const std::filesystem::path& file);

}
