/*
 * Joins the wheel, the shelf, the job center, the undo and the jobs window into one host. A choice
 * made in the wheel or the shelf's menu goes to submitChosen(), which asks for options in the tool
 * sheet where needed, and then to submitSnapshot(), which starts the job. When the job ends, its
 * file changes are published on the effect channel and kept for undo. A job with failures opens
 * the jobs window. Construction sets up jobs and undo; start() connects the shelf and the wheel.
 */
#include "KivoVeskApp/Operations/VeskOperationHost.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Shelf/ShelfActionSelection.h"
#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoInteraction/OperationMenuTitle.h"
#include "KivoInteraction/ToolSheet/ToolSheetController.h"
#include "KivoVeskApp/Operations/VeskFileShare.h"
#include "KivoVeskApp/Operations/VeskFilebinUpload.h"
#include "KivoVeskApp/Operations/VeskJobUndo.h"
#include "KivoVeskApp/Operations/VeskJobsWindow.h"
#include "KivoVeskApp/Operations/VeskOperationCatalog.h"
#include "PlissaCore/FileTypeIcon.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/ProcessLauncher.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtGui/QCursor>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

#include <future>

namespace kivo {

namespace {

// One channel for the process: the shared shelf keeps its subscription for
// the program's life.
LocalEffectChannel& operationHostEffects()
{
    // Allocated once and not deleted, so the bare pointers to it in job observers stay valid even
    // while the program ends.
    static auto* channel = new LocalEffectChannel;
    return *channel;
}

QUrl operationHostDownloads()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Some desktops name no downloads folder; the home folder then takes its place.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QUrl::fromLocalFile(folder);
}

// "Ask each time": a folder dialog on the main thread, for a job's worker.
std::optional<QUrl> operationHostChooseFolder(const QUrl& source)
{
    // A promise can't be copied; held by a shared pointer, it can be captured by a closure that
    // may be.
    auto choose = std::make_shared<std::promise<std::optional<QUrl>>>();
    std::future<std::optional<QUrl>> chosen = choose->get_future();
    MainThread::post([choose, source] {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, QString(),
            QFileInfo(source.toLocalFile()).absolutePath());
        choose->set_value(folder.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(folder)));
    });
    // Blocks until the dialog is closed. Calling this on the main thread would hang it, as the
    // dialog could not open while its own thread waits. A dismissed dialog gives an empty name and
    // so no folder.
    return chosen.get();
}

}

VeskOperationHost::VeskOperationHost(Options options)
    : m_options(std::move(options))
    , m_preferences(m_options.preferences ? m_options.preferences : &KivoPreferences::shared())
    , m_shelf(m_options.shelf ? m_options.shelf : &FloatShelf::shared())
    , m_effects(operationHostEffects())
{
    // A registry given in the options is used as it is, and then no share or Filebin functions are
    // set up.
    m_registry = m_options.registry;
    if (!m_registry) {
        VeskOperationCatalog::Hosts hosts;
        hosts.shareOptions = &VeskFileShare::defaultOptions;
        hosts.share = VeskFileShare::start(ProcessLauncher::system(), &desktopFilesShareTargets,
            VeskFileShare::menuAtPointer());
        hosts.filebinOptions = &VeskFilebinUpload::options;
        hosts.filebin = VeskFilebinUpload::upload(VeskFilebinUpload::production());
        m_registry = VeskOperationCatalog::registry(*m_preferences, hosts);
    }
    // The closures below capture this pointer rather than the host, and read the save location on
    // each call, so a changed preference counts without rebuilding anything.
    KivoPreferences* preferences = m_preferences;
    // Nothing here is sandboxed: every folder is open to us, so outputs go
    // beside their originals wherever those are.
    OutputLocationResolver resolver(&desktopGrantedFolders,
        m_options.fallbackFolder.isEmpty() ? operationHostDownloads() : m_options.fallbackFolder,
        [preferences] { return preferences->saveLocation(); }, &operationHostChooseFolder);
    m_jobs = std::make_unique<JobCenter>(std::make_shared<JobRunner>(std::move(resolver)), QThread::idealThreadCount(),
        [preferences] { return preferences->saveLocation(); }, m_options.clock ? *m_options.clock : Clock::system());
    // Made after the job center, which it refers to and whose clearing callback it takes over in
    // its constructor.
    m_undo = std::make_unique<VeskJobUndo>(*m_jobs, m_effects, m_options.undoHooks.value_or(UndoHooks::standard()));
    // The wheel's and the shelf's jobs have no window of their own: one that
    // failed brings up the list, where its row says why, or the user would
    // never learn that nothing was made.
    m_jobs->onCompletion = [this](const JobCenter::RecordPointer& record) {
        // A job may end without a result, so that is tested before its failures are read. One that
        // was cancelled with no failure listed does not open the window.
        if (record->result() && !record->result()->failures.empty())
            showJobs();
    };
}

VeskOperationHost::~VeskOperationHost() = default;

// Created by the first call, with default options, and kept until the process ends.
VeskOperationHost& VeskOperationHost::shared()
{
    MainThread::assertCurrent();
    static auto* host = new VeskOperationHost(Options {});
    return *host;
}

void VeskOperationHost::start()
{
    // The wheel reads file-type icons on a worker: the stand-in for a desktop
    // without an icon theme is settled here, on the main thread.
    useInstalledFileIconThemeIfNeeded();
    // Connected before the wheel is looked at, so the shelf's actions work even where the desktop
    // offers no wheel.
    m_shelf->connect([this](const SelectionSnapshot& selection) { presentShelfActions(selection); }, m_effects);
    if (m_wheel)
        return;
    // Without a system for the wheel this ends quietly; m_wheel stays empty, so a later start()
    // tries again.
    std::optional<WheelController::System> system = m_options.wheelSystem ? m_options.wheelSystem() : WheelController::desktopSystem();
    if (!system)
        return;
    m_wheel = std::make_unique<WheelController>(m_registry, *m_preferences,
        [this](std::shared_ptr<FileOperation> operation, std::vector<FileItem> items) {
            submitChosen(std::move(operation), SelectionSnapshot(std::move(items)));
        },
        std::move(*system));
    m_wheel->start();
}

std::shared_ptr<JobHandle> VeskOperationHost::submit(std::shared_ptr<FileOperation> operation, std::vector<FileItem> items)
{
    return submitSnapshot(std::move(operation), SelectionSnapshot(std::move(items)));
}

std::shared_ptr<JobHandle> VeskOperationHost::submitSnapshot(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection)
{
    std::shared_ptr<JobHandle> job = m_jobs->submit(std::move(operation), std::move(selection), true);
    // The observer captures neither the host nor a bare pointer to the undo object: the channel
    // lasts as long as the process, and the QPointer turns null if the undo object goes first.
    LocalEffectChannel* effects = &m_effects;
    const QUuid id = job->id();
    QPointer<VeskJobUndo> undo(m_undo.get());
    job->observe([effects, undo, id](const WorkflowResult& result) {
        // The workflow's own list of effects is preferred; the single job's list is used only when
        // that one is empty. The two are not merged, so no change is counted twice.
        std::vector<LocalEffect> changes = result.effects.empty() ? result.jobResult.effects : result.effects;
        if (changes.empty())
            return;
        // The event takes a copy of the changes. It has to come before recordFinished(), which is
        // given the list by move and leaves nothing to publish.
        effects->publish({ id, changes, LocalEffectEvent::Direction::forward });
        if (undo)
            undo->recordFinished(id, std::move(changes));
    });
    return job;
}

// The window is made on first need and reused afterwards; present() also brings back one that is
// hidden or minimised.
VeskJobsWindow& VeskOperationHost::showJobs()
{
    if (!m_jobsWindow)
        m_jobsWindow = std::make_unique<VeskJobsWindow>(*m_jobs, *m_undo);
    m_jobsWindow->present();
    return *m_jobsWindow;
}

// Nothing when no job offers an undo; otherwise the localized word, a space and the operation's
// title.
std::optional<QString> VeskOperationHost::latestUndoTitle() const
{
    const JobCenter::RecordPointer latest = m_undo->latestUndoable();
    if (!latest)
        return std::nullopt;
    return QString::fromStdString(localized("KivoVeskApp", "Undo")) + QLatin1Char(' ')
        + QString::fromStdString(latest->operation().title);
}

void VeskOperationHost::undoLatest()
{
    // The latest job is looked up anew, so if another one finished after the title was read, that
    // newer job is undone.
    if (const JobCenter::RecordPointer latest = m_undo->latestUndoable()) {
        m_undo->undo(latest->id());
        // The outcome (or the reason it was refused) shows on the job's row.
        showJobs();
    }
}

ToolSheetController& VeskOperationHost::toolSheet()
{
    if (!m_toolSheet)
        m_toolSheet = std::make_unique<ToolSheetController>();
    return *m_toolSheet;
}

// Both conditions must hold for the sheet to open: the descriptor asks for an editor and the
// operation can be edited. Everything else is submitted at once.
void VeskOperationHost::submitChosen(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection)
{
    // An operation that needs options but offers no editor runs with its own
    // defaults, as it did before it had a sheet: refusing it would take the
    // tool away.
    if (!operation->descriptor().requiresEditor || !dynamic_cast<const ToolEditableOperation*>(operation.get())) {
        submitSnapshot(std::move(operation), std::move(selection));
        return;
    }
    // The answer may come after the host has gone, hence the guarded pointer. The selection is
    // captured by value, so the job runs on the files the sheet was opened for.
    QPointer<VeskOperationHost> self(this);
    toolSheet().capture(operation, selection, m_registry, false,
        [self, selection](std::optional<CapturedToolOperation> captured, std::exception_ptr error) {
            if (!self)
                return;
            // The operation that runs is the one returned with the chosen options, not the one
            // passed in.
            if (captured) {
                self->submitSnapshot(captured->operation, selection);
                return;
            }
            // Rethrown only to tell a cancelled sheet from a real failure by type. With neither an
            // operation nor an error, nothing happens.
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const CancelledError&) {
                // The user closed the sheet: nothing runs.
            } catch (const std::exception& failure) {
                static const Logger log("org.kivo.KivoVesk", "VeskOperations");
                log.error(std::string("the tool sheet's options were refused: ") + failure.what());
            }
        });
}

std::vector<std::shared_ptr<FileOperation>> VeskOperationHost::operationsFor(OperationKind kind, const std::vector<FileItem>& items) const
{
    return m_registry->operations(kind, FileSelection(items));
}

void VeskOperationHost::presentShelfActions(const SelectionSnapshot& selection)
{
    QMenu menu;
    for (OperationKind kind : { OperationKind::convert, OperationKind::tool, OperationKind::action }) {
        std::vector<std::shared_ptr<FileOperation>> operations = operationsFor(kind, selection.items);
        if (operations.empty())
            continue;
        // A separator goes in only between groups that have entries. With two conversions, no
        // tools and three actions the menu has one separator, and none at its start or end.
        if (!menu.isEmpty())
            menu.addSeparator();
        for (const auto& operation : operations) {
            // Qt reads a single & in a menu title as a shortcut mark, so it is doubled: "A & B" is
            // passed as "A && B" and shown as "A & B".
            QAction* item = menu.addAction(QString::fromStdString(operationMenuTitle(operation->descriptor())).replace('&', "&&"));
            connect(item, &QAction::triggered, this, [this, operation, selection] { submitChosen(operation, selection); });
        }
    }
    // Returns before the shelf is told of a menu, so the flag set below is not left on.
    if (menu.isEmpty())
        return;
    // The shelf stays open while its menu is up.
    m_shelf->setOwnsActionInteraction(true);
    // Blocks in the menu's own event loop until it closes. A chosen entry calls submitChosen()
    // from within, while the local menu and the shelf's flag are still in place.
    menu.exec(QCursor::pos());
    m_shelf->setOwnsActionInteraction(false);
}

}
