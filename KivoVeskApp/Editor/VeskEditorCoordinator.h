#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/Editor/VeskEditorEnvironment.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>

class QWidget;

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

struct VeskRecentEntry;
class VeskEditorModel;
class VeskEditorWindowController;
class VeskRecentStore;

// The one registry of open editors: "open this document (or image file, or
// Recent entry) in an editor". It keeps every editor alive until it closes,
// writes an editor linked to a Recent entry back into it on close, and
// answers the quit review whether any editor holds unsaved work. Window
// size, place and showing belong to the window controller.
// Main thread only.
class VeskEditorCoordinator : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool hasCompletedOutput)>;
    using Present = std::function<void(VeskEditorWindowController&)>;
    // How Recent entries are read and written back; the Recent store by default.
    struct RecentAccess {
        std::function<void(const QUuid&, std::function<void(std::optional<VeskDocument>)>)> load;
        std::function<void(const QUuid&, const VeskDocument&)> update;
        // Runs its argument once every write queued so far has finished.
        std::function<void(std::function<void()>)> waitForWrites;
    };
    // Reads and writes back through that store.
    static RecentAccess recentAccess(VeskRecentStore& store);

    static VeskEditorCoordinator& shared();
    explicit VeskEditorCoordinator(VeskEditorEnvironment environment = {}, QObject* parent = nullptr);
    ~VeskEditorCoordinator() override;

    VeskEditorWindowController& openEditor(VeskDocument document, std::optional<QString> title, bool acknowledged,
        std::optional<QUuid> recentLink = std::nullopt, Completion completion = {});
    // Reads the file upright (its orientation applied), one point per pixel.
    // Throws VeskEditorOpenError before anything is registered: for a file
    // that is no readable image, and for one that declares more pixels than
    // the readers' budget, checked before any pixel is decoded.
    VeskEditorWindowController& openImage(const std::filesystem::path& file, Completion completion = {});
    // Presents the open editor of the entry, joins a load under way, or loads
    // the entry and opens it.
    void openRecent(const VeskRecentEntry& entry);
    bool hasUnsavedEditors();
    // Asks every editor in the order opened; the first refusal answers false
    // and leaves the rest unasked.
    void reviewUnsavedEditors(std::function<void(bool)> answer);
    // Writes every editor linked to a Recent entry back into it, then runs
    // `done` once the store's queue has written them (and whatever was queued
    // before): a quit that waits for `done` loses no edit.
    void flushRecentEdits(std::function<void()> done = {});

    const std::vector<std::unique_ptr<VeskEditorWindowController>>& controllers() const { return m_controllers; }
    // The window of the editor showing that very model; none when none does.
    // Sheets and popovers of image import and sharing are placed on it.
    QWidget* editorWindow(const VeskEditorModel& model) const;
    void setPresent(Present present) { m_present = std::move(present); }
    void setRecentAccess(RecentAccess access) { m_recent = std::move(access); }
    bool isLoadingRecent(const QUuid& id) const { return m_recentLoads.count(id) > 0; }

private:
    void closeEditor(VeskEditorWindowController* controller, const Completion& completion,
        const std::optional<QUuid>& link);
    void reviewFrom(
        std::vector<QPointer<VeskEditorWindowController>> remaining, std::size_t index, std::function<void(bool)> answer);

    VeskEditorEnvironment m_environment;
    std::vector<std::unique_ptr<VeskEditorWindowController>> m_controllers;
    Present m_present;
    RecentAccess m_recent;
    std::map<QUuid, VeskEditorWindowController*> m_recentControllers;
    std::map<QUuid, bool> m_recentLoads;
};

}
