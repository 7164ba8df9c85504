#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoInteraction/ToolSheet/ToolEditableOperation.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class OperationRegistry;
class ToolPanel;
class ToolSheetReport;
class ToolSheetView;

// Owns the tool sheet's panel and turns each presentation into one answer:
// `capture` shows an operation's options editor and answers with the
// configured operation and its recipe step; `confirm` shows steps to continue
// with; `present` shows any content with two callbacks. One sheet at a time:
// a new presentation first closes the one that is up, whose caller is told it
// was cancelled (CancelledError). Every answer comes exactly once, on the main thread.
class ToolSheetController : public QObject {
    Q_OBJECT
public:
    using CaptureCompletion = std::function<void(std::optional<CapturedToolOperation>, std::exception_ptr)>;
    using ConfirmCompletion = std::function<void(std::exception_ptr)>; // none: continue

    ToolSheetController();
    ToolSheetController(std::function<bool(const QUrl&)> startAccessing, std::function<void(const QUrl&)> stopAccessing,
        std::function<std::optional<std::int64_t>(const QUrl&)> fileSize);
    ~ToolSheetController() override;

    // When set as an editor opens, the sheet offers "Save Preset…" with the configured operation.
    std::function<void(std::shared_ptr<FileOperation>)> onSavePreset;

    // Each returns the request's number, for cancelRequest.
    std::uint64_t capture(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection,
        std::shared_ptr<const OperationRegistry> registry, bool forRecipe, CaptureCompletion completion);
    std::uint64_t confirm(const QString& title, const QString& subtitle, const std::vector<QString>& steps,
        const std::optional<QString>& warning, std::shared_ptr<bool> suppression, const std::optional<QString>& primaryLabel,
        ConfirmCompletion completion);
    void present(const QString& title, const QString& subtitle, const std::optional<QString>& primaryLabel,
        const std::optional<QString>& cancelLabel, QWidget* content, bool showsSavePreset, std::function<void()> onCancel,
        std::function<void()> onApply);
    // The caller gave up waiting: its sheet closes, a newer one stays.
    void cancelRequest(std::uint64_t request);

    bool isPresenting() const { return static_cast<bool>(m_applyAction); }
    std::optional<QString> currentSubtitle() const;
    ToolPanel& panel() const { return *m_panel; }
    ToolSheetView* view() const { return m_view; }

    void apply();
    void dismiss();

    // "· name" for one item, else "· N images" / "· N videos" / "· N files".
    static QString selectionSubtitle(const std::vector<FileItem>& items);

private:
    void presentEditor(const std::shared_ptr<FileOperation>& operation, const std::vector<FileItem>& items, bool forRecipe,
        std::function<void()> onCancel, std::function<void(std::shared_ptr<FileOperation>, std::vector<FileItem>)> onFinish);
    void show(ToolSheetView* view);
    ToolSheetView* makeView(const QString& title, const QString& subtitle, const QString& primary,
        const std::optional<QString>& cancel, QWidget* content, ToolSheetReport* report, bool savePreset);
    void startSizeSuffix(const std::vector<FileItem>& items);
    void setSubtitle(const QString& subtitle);

    std::function<bool(const QUrl&)> m_startAccessing;
    std::function<void(const QUrl&)> m_stopAccessing;
    std::function<std::optional<std::int64_t>(const QUrl&)> m_fileSize;
    ToolPanel* m_panel;
    ToolSheetView* m_view = nullptr;
    ToolSheetReport* m_report = nullptr;
    std::function<void()> m_savePresetAction;
    std::function<void()> m_applyAction;
    std::function<std::function<void()>()> m_captureAction;
    std::function<void()> m_cancelAction;
    std::optional<std::uint64_t> m_requestID;
    std::uint64_t m_lastRequest = 0;
    bool m_primaryEnabled = true;
    std::optional<std::uint64_t> m_presentationID;
    std::uint64_t m_lastPresentation = 0;
    std::unique_ptr<EditorSecurityScopes> m_editorScopes;
    std::shared_ptr<std::atomic<bool>> m_sizeCancelled;
    std::optional<QString> m_subtitle;
};

}
