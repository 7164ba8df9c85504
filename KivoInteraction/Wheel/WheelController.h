#pragma once

#include "KivoCore/Files/FileSelection.h"
#include "KivoInteraction/Wheel/DragPasteboard.h"
#include "KivoInteraction/Wheel/DragPasteboardProbe.h"
#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"
#include "KivoInteraction/Wheel/WheelCenterInfo.h"
#include "KivoInteraction/Wheel/WheelPanel.h"
#include "KivoInteraction/Wheel/WheelSystemInput.h"

#include <QtCore/QObject>
#include <QtCore/QRect>

#include <memory>
#include <optional>

class QTimer;

namespace kivo {

class KivoPreferences;
class OperationRegistry;
class WheelRecipeOperation;

// Drives the operation wheel. Once started it watches the left button in every
// application; when a drag of files begins it reads their URLs from the drag
// selection, classifies them off the main thread and samples the modifier keys
// sixty times a second. A lone tap of the convert key shows the wheel under the
// pointer with the convert operations that take all the files; a tap of the
// tools key the tool operations, and again the file actions. The drop on a
// segment goes to the owner's submit function through the panel. The wheel
// stays 0.3 s after the button goes up; a key typed anywhere, or the next
// press, ends the session at once.
class WheelController : public QObject {
    Q_OBJECT
public:
    using Operation = std::shared_ptr<FileOperation>;
    using RecipeCandidates = std::function<std::vector<std::shared_ptr<WheelRecipeOperation>>(OperationKind, const std::vector<FileItem>&)>;

    struct System {
        std::unique_ptr<WheelSystemInput> input;
        std::unique_ptr<DragPasteboard> pasteboard;
        std::function<double()> monotonicNow; // seconds
    };
    // The desktop's input and drag selection; none without an X display.
    static std::optional<System> desktopSystem();

    WheelController(std::shared_ptr<const OperationRegistry> registry, KivoPreferences& preferences,
        WheelPanel::SubmitFunction onSubmit, System system);
    ~WheelController() override;

    void start();
    void stop();
    bool isStarted() const;

    RecipeCandidates recipeCandidates;
    void setOnDropRejected(std::function<void(const std::string&)> handler);

    WheelPanel& panel() const { return *m_panel; }
    bool isDragActive() const { return m_dragActive; }
    const std::vector<FileItem>& items() const { return m_items; }
    std::optional<OperationKind> requestedKind() const { return m_requestedKind; }
    std::optional<std::uint64_t> dragSessionID() const { return m_dragSessionID; }
    // Presses of the left button handled so far.
    std::uint64_t pressesHandled() const { return m_pressesHandled; }
    // The modifier keys as the last sample of the session saw them.
    std::uint32_t heldModifiers() const { return m_detector.held(); }
    // The operations a kind would show for the classified files, in wheel order.
    std::vector<Operation> operations(OperationKind kind) const;
    // Where the panel goes for a pointer: centred on it, pushed inside the
    // visible frame (a panel larger than the frame sits at the frame's edge).
    static QPoint panelOrigin(QPoint centre, QSize size, const std::optional<QRect>& visibleFrame);

    void reset();

private:
    void handle(WheelSystemInput::MouseEvent event);
    void mouseDragged();
    void mouseUp();
    void readPasteboardIfDue();
    void retryTick();
    void beginDrag(const QList<QUrl>& urls);
    void pollTick();
    void handleModifierFlags(std::uint32_t flags);
    void applyClassification(FileSelection selection, std::uint64_t sessionID);
    void showOperations(OperationKind kind);
    void hideIfDeadlinePassed();
    void handleDestinationEvent(WheelDestinationEvent event);
    void prewarm();
    // Ends the open "drag-start" interval, if any.
    void endDragSignpost();

    std::shared_ptr<const OperationRegistry> m_registry;
    KivoPreferences& m_preferences;
    System m_system;
    DragPasteboardReader m_reader;
    WheelPanel* m_panel;
    QTimer* m_poller;
    QTimer* m_hideTimer;
    QTimer* m_retryTimer;
    std::optional<WheelCenterInfo::Task> m_centerTask;
    std::optional<std::uint64_t> m_classificationSession;
    std::optional<std::uint64_t> m_dragSessionID;
    std::uint64_t m_lastSessionID = 0;
    std::optional<OperationKind> m_requestedKind;
    ModifierEdgeDetector m_detector;
    std::int64_t m_lastChangeCount = 0;
    DragPasteboardProbe m_probe;
    FileSelection m_selection { {} };
    std::uint32_t m_dragKeyDownCount = 0;
    std::optional<std::uint64_t> m_dragSignpostID;
    std::vector<FileItem> m_items;
    bool m_dragActive = false;
    std::optional<double> m_hideDeadline;
    bool m_started = false;
    std::uint64_t m_pressesHandled = 0;
};

}
