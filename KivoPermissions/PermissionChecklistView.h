#pragma once

#include "KivoPermissions/ChecklistBoundView.h"
#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

class KivoButton;

// The content of the setup window: a header card with the app's tile, title and
// progress; the items grouped as required, recommended and optional; an optional
// accessory and footnote; "Set up later" and "Done". It redraws from the
// checklist whenever the checklist changes and keeps no state of its own.
class PermissionChecklistView : public ChecklistBoundView {
    Q_OBJECT
public:
    struct Content {
        QString title;
        PlissaSymbol appSymbol;
        TileTint appTint = TileTint::kivo;
        std::function<QWidget*(QWidget* parent)> accessory;
        std::optional<QString> footnote;
        std::function<void()> onDone;
        std::function<void()> onLater;
    };

    PermissionChecklistView(PermissionChecklist& checklist, Content content, QWidget* parent = nullptr);

protected:
    void rebuild() override;

private:
    void scrollToFocus();

    Content m_content;
    QLabel* m_progress = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_groups = nullptr;
    KivoButton* m_done = nullptr;
    std::optional<std::optional<std::string>> m_scrolledFocus;
};

}
