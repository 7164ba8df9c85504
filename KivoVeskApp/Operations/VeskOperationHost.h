#pragma once

#include "KivoCore/Jobs/LocalEffectChannel.h"
#include "KivoActions/Undo/UndoHooks.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/Jobs/JobCenter.h"
#include "KivoInteraction/Wheel/WheelController.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class FloatShelf;
class KivoPreferences;
class ToolSheetController;
class VeskJobUndo;
class VeskJobsWindow;

// The program's host of the family's operations outside the editor: the
// operation registry, the job center that runs every submitted operation,
// the operation wheel that watches drags in every application, and the float
// shelf with its action presenter and the channel of the jobs' renames and
// moves. Main thread only.
class VeskOperationHost : public QObject {
    Q_OBJECT
public:
    struct Options {
        KivoPreferences* preferences = nullptr;      // none: the shared ones
        std::shared_ptr<const OperationRegistry> registry; // none: the program's catalogue
        std::function<std::optional<WheelController::System>()> wheelSystem; // none: the desktop's
        FloatShelf* shelf = nullptr;                  // none: the shared shelf
        QUrl fallbackFolder;                          // empty: the Downloads folder
        Clock* clock = nullptr;                       // none: the system clock
        std::optional<UndoHooks> undoHooks;           // none: the desktop's Trash
    };

    explicit VeskOperationHost(Options options);
    ~VeskOperationHost() override;

    // The program's one host, made on first use with the desktop's input.
    static VeskOperationHost& shared();

    // Starts the wheel's drag watcher (when the display has XInput 2.2 and
    // XFixes) and connects the shelf's actions and effects.
    void start();

    const OperationRegistry& registry() const { return *m_registry; }
    JobCenter& jobs() { return *m_jobs; }
    LocalEffectChannel& effects() { return m_effects; }
    // The undo of finished jobs' file effects.
    VeskJobUndo& undo() { return *m_undo; }
    // The jobs window (made on first use), shown and raised.
    VeskJobsWindow& showJobs();
    // The tray's entry: "Undo" and the newest undoable job's operation, or
    // none while nothing can be undone; and that undo.
    std::optional<QString> latestUndoTitle() const;
    void undoLatest();
    // None until started, or without the desktop's input.
    WheelController* wheel() const { return m_wheel.get(); }
    FloatShelf& shelf() const { return *m_shelf; }

    // Every operation chosen outside the editor runs as a job here; its
    // renames and moves are published when it ends, and what it did to files
    // is kept for undo.
    std::shared_ptr<JobHandle> submit(std::shared_ptr<FileOperation> operation, std::vector<FileItem> items);
    // An operation the user picked (on the wheel or from the shelf's menu):
    // one that needs its options set shows the tool sheet first and runs
    // with what was chosen there, or not at all when the sheet is cancelled.
    void submitChosen(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection);
    ToolSheetController& toolSheet();
    // The operations that take the whole selection, by kind, in registry order.
    std::vector<std::shared_ptr<FileOperation>> operationsFor(OperationKind kind, const std::vector<FileItem>& items) const;
    // The shelf's actions button: the operations for the selection in a menu.
    void presentShelfActions(const SelectionSnapshot& selection);

private:
    std::shared_ptr<JobHandle> submitSnapshot(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection);

    Options m_options;
    KivoPreferences* m_preferences;
    std::shared_ptr<const OperationRegistry> m_registry;
    std::unique_ptr<JobCenter> m_jobs;
    std::unique_ptr<VeskJobUndo> m_undo;
    std::unique_ptr<ToolSheetController> m_toolSheet;
    std::unique_ptr<VeskJobsWindow> m_jobsWindow;
    std::unique_ptr<WheelController> m_wheel;
    FloatShelf* m_shelf;
    LocalEffectChannel& m_effects;
};

}
