#pragma once

#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

class KivoButton;
class PermissionChecklist;

// The content of the setup window: a header card with the app's tile, title and
// progress; the items grouped as required, recommended and optional; an optional
// accessory and footnote; "Set up later" and "Done". It redraws from the
// checklist whenever the checklist changes and keeps no state of its own.
class PermissionChecklistView : public QWidget {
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

    PermissionChecklist& checklist() const { return m_checklist; }
    // Redraws at once instead of on the next turn of the event loop.
    void rebuildNow();

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void scrollToFocus();

    PermissionChecklist& m_checklist;
    Content m_content;
    QLabel* m_progress = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_groups = nullptr;
    KivoButton* m_done = nullptr;
    bool m_rebuildPending = false;
    QPointer<PermissionChecklist> m_alive; // a view closed later may outlive its checklist
    std::optional<std::optional<std::string>> m_scrolledFocus;
};

}
