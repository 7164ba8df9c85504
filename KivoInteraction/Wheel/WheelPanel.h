#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoInteraction/Wheel/WheelGeometry.h"
#include "KivoInteraction/Wheel/WheelPage.h"

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kivo {

class KivoPreferences;
class WheelPresentation;
class WheelView;

enum class WheelDestinationEvent { exited, completed };

// The window of the operation wheel: a frameless floating panel above other
// windows, on every workspace, that never takes the focus from the application
// the user drags from. It shows one page of operations, turns a drag's
// position into the hovered segment, turns the page when the pointer rests
// 0.4 s on "more" or "back", and takes the drop: the operation under the
// pointer and the dropped files go to the submit function, or a one-line
// refusal to `onDropRejected`. The wheel controller places, shows and hides it.
class WheelPanel : public QWidget {
    Q_OBJECT
public:
    using Operation = std::shared_ptr<FileOperation>;
    using SubmitFunction = std::function<void(Operation, std::vector<FileItem>)>;

    static constexpr int side = 368; // 2 × (outer radius + hit slop)

    explicit WheelPanel(SubmitFunction onSubmit, KivoPreferences* preferences = nullptr);
    ~WheelPanel() override;

    WheelPresentation& presentation() const { return *m_presentation; }
    WheelView& view() const { return *m_view; }
    std::function<void(WheelDestinationEvent)> onDestinationEvent;
    std::function<void(const std::string&)> onDropRejected;
    bool isReceivingDrag = false;
    std::optional<int> destinationSequenceNumber;

    // All operations of the shown kind, in wheel order; shows page 0.
    void setOperations(std::vector<Operation> operations);
    const std::vector<Operation>& operations() const { return m_operations; }
    const WheelPage& page() const { return m_page; }
    void showPage(int pageIndex);
    OperationDescriptor descriptor(const WheelPage::Entry& entry) const;
    // Lays the wheel out once, off screen, before the first drag.
    void prewarmLayout(const std::vector<OperationDescriptor>& descriptors);
    bool hasPrewarmedLayout() const { return m_hasPrewarmedLayout; }

    // A point in the panel's own coordinates (y growing downward).
    bool updateHover(QPointF point);
    void navigate(const WheelPage::Entry& entry, int fromIndex);
    bool performDrop(const QList<QUrl>& urls, QPointF point);
    void handleDestinationEvent(WheelDestinationEvent event, std::optional<int> sequenceNumber);
    void cancelNavigationHover();
    bool hasNavigationHover() const;
    bool isLatched() const { return m_navigationLatch.has_value(); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF offsetFromCentre(QPointF point) const;
    WheelGeometry pageGeometry() const;

    WheelPresentation* m_presentation;
    WheelView* m_view;
    std::vector<Operation> m_operations;
    SubmitFunction m_onSubmit;
    WheelPage m_page;
    QTimer* m_navigationHover;
    std::optional<std::pair<WheelPage::Entry, int>> m_pendingNavigation;
    std::optional<std::pair<WheelGeometry, int>> m_navigationLatch;
    bool m_hasPrewarmedLayout = false;
    int m_lastSequenceNumber = 0;
};

}
