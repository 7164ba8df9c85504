/*
 * Runs one sheet at a time in a single panel and reports how it ended. capture(), confirm() and
 * present() each dismiss the sheet before, take a new presentation number, store their apply and
 * cancel actions and show a view. Keys from the panel and buttons from the view meet in apply()
 * and dismiss(), which clear the shared state before they run the stored action. The presentation
 * number lets late callbacks and the background size count see that their sheet is gone; the
 * request number lets a caller cancel its own sheet.
 */
#include "KivoInteraction/ToolSheet/ToolSheetController.h"

#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/InteractionStrings.h"
#include "KivoInteraction/ToolSheet/ToolPanel.h"
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"
#include "KivoInteraction/ToolSheet/ToolSheetView.h"
#include "Platform/CancelledError.h"
#include "Platform/MainThread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>

namespace kivo {

static QString toolSheetControllerText(std::string_view key)
{
    return QString::fromStdString(interactionLocalized(key));
}

// The defaults open every URL without doing anything and read sizes from local files; a URL that
// is not local or a missing file has no size.
ToolSheetController::ToolSheetController()
    : ToolSheetController([](const QUrl&) { return true; }, [](const QUrl&) { },
          [](const QUrl& url) -> std::optional<std::int64_t> {
              const QFileInfo file(url.toLocalFile());
              if (!url.isLocalFile() || !file.exists())
                  return std::nullopt;
              return file.size();
          })
{
}

// fileSize is called on a thread pool thread, so it must not rely on the main thread.
ToolSheetController::ToolSheetController(std::function<bool(const QUrl&)> startAccessing,
    std::function<void(const QUrl&)> stopAccessing, std::function<std::optional<std::int64_t>(const QUrl&)> fileSize)
    : m_startAccessing(std::move(startAccessing))
    , m_stopAccessing(std::move(stopAccessing))
    , m_fileSize(std::move(fileSize))
    , m_panel(new ToolPanel)
{
    // The panel's callbacks hold a guarded pointer, which turns null once the controller is gone.
    QPointer<ToolSheetController> self(this);
    m_panel->onCancel = [self] { if (self) self->dismiss(); };
    m_panel->onApply = [self] { if (self) self->apply(); };
    m_panel->onClosed = [self] { if (self) self->dismiss(); };
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the panel at its content's size hint, also when an editor grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// onClosed is cleared so that the panel cannot call back during teardown. dismiss() still runs a
// pending cancel action, so whoever waits on an open sheet gets an answer.
ToolSheetController::~ToolSheetController()
{
    m_panel->onClosed = nullptr;
    dismiss();
    delete m_panel;
}

std::optional<QString> ToolSheetController::currentSubtitle() const
{
    return m_presentationID ? m_subtitle : std::nullopt;
}

// One item gives its file name. Several give a count: three images use the images pattern with 3,
// while two videos and an image share no kind and use the files pattern.
QString ToolSheetController::selectionSubtitle(const std::vector<FileItem>& items)
{
    const QString prefix = QStringLiteral("\u00B7 ");
    if (items.size() == 1)
        return prefix + items.front().url.fileName();
    const std::string count = std::to_string(items.size());
    auto all = [&](FileKind kind) { return std::all_of(items.begin(), items.end(), [&](const FileItem& item) { return item.kind == kind; }); };
    const char* pattern = all(FileKind::image) ? "%lld images" : all(FileKind::video) ? "%lld videos" : "%lld files";
    return prefix + QString::fromStdString(interactionLocalizedFormat(pattern, { count }));
}

ToolSheetView* ToolSheetController::makeView(const QString& title, const QString& subtitle, const QString& primary,
    const std::optional<QString>& cancel, QWidget* content, ToolSheetReport* report, bool savePreset)
{
    // Callbacks of this presentation only: a late one from a replaced view does nothing.
    QPointer<ToolSheetController> self(this);
    // m_presentationID must be set before this call, as it is read without a check.
    const std::uint64_t presentation = *m_presentationID;
    auto current = [self, presentation] { return self && self->m_presentationID == presentation; };
    ToolSheetView::Actions actions;
    // The flag is kept here as well as in the view because Return reaches apply() through the
    // panel, past the view's button.
    actions.onEnabledChange = [self, current](bool enabled) { if (current()) self->m_primaryEnabled = enabled; };
    actions.onCancel = [self, current] { if (current()) self->dismiss(); };
    actions.onApply = [self, current] { if (current()) self->apply(); };
    if (savePreset) {
        actions.onSavePreset = [self, current] {
            if (current() && self->m_primaryEnabled && self->m_savePresetAction)
                self->m_savePresetAction();
        };
    }
    return new ToolSheetView(title, subtitle, primary, cancel, content, report, std::move(actions));
}

void ToolSheetController::show(ToolSheetView* view)
{
    m_view = view;
    m_panel->layout()->addWidget(view);
    // Sized before it is centred, as the position uses the panel's width and height. In a free
    // area of 1920 by 1080 the centre is (959, 539), so a 400 by 300 panel goes to (759, 389).
    m_panel->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_panel->move(screen->availableGeometry().center() - QPoint(m_panel->width() / 2, m_panel->height() / 2));
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

// The stored text is also what the size count appends to, so a subtitle set before the total
// arrives keeps its new wording.
void ToolSheetController::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    if (m_view)
        m_view->setSubtitle(subtitle);
}

// Answers through the completion exactly as the editor ends: with the captured step, with
// CancelledError on cancel, or with the error that arose. An operation that needs no editor is
// answered before this returns.
std::uint64_t ToolSheetController::capture(std::shared_ptr<FileOperation> operation, SelectionSnapshot selection,
    std::shared_ptr<const OperationRegistry> registry, bool forRecipe, CaptureCompletion completion)
{
    const std::uint64_t request = ++m_lastRequest;
    const std::optional<std::uint64_t> previous = m_presentationID;
    // The one completion, shared by both steps; the snapshot (and its access)
    // lives as long as they do.
    auto answer = std::make_shared<CaptureCompletion>(std::move(completion));
    auto snapshot = std::make_shared<SelectionSnapshot>(std::move(selection));
    auto onCancel = [answer, snapshot] {
        // Taking the completion out of the shared box before calling it means that a second cancel
        // or finish finds it empty.
        if (auto done = std::exchange(*answer, nullptr))
            done(std::nullopt, std::make_exception_ptr(CancelledError()));
    };
    auto onFinish = [answer, snapshot, registry](std::shared_ptr<FileOperation> configured, std::vector<FileItem>) {
        auto done = std::exchange(*answer, nullptr);
        if (!done)
            return;
        try {
            // The operation goes through its recipe and back, so the caller gets one built from
            // the very step it receives. A failure in either direction becomes the answer.
            OperationRecipe step = registry->recipe(*configured);
            std::shared_ptr<FileOperation> remade = registry->resolve(step);
            done(CapturedToolOperation { std::move(remade), std::move(step) }, nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    };
    try {
        presentEditor(operation, snapshot->items, forRecipe, onCancel, onFinish);
    } catch (...) {
        if (auto done = std::exchange(*answer, nullptr))
            done(std::nullopt, std::current_exception());
        return request;
    }
    // The request is tied to the sheet when a new one was put up. If the operation was answered
    // without an editor, the sheet shown before keeps its own request number.
    if (m_applyAction && m_presentationID != previous)
        m_requestID = request;
    return request;
}

void ToolSheetController::presentEditor(const std::shared_ptr<FileOperation>& operation, const std::vector<FileItem>& items,
    bool forRecipe, std::function<void()> onCancel, std::function<void(std::shared_ptr<FileOperation>, std::vector<FileItem>)> onFinish)
{
    const auto* editable = dynamic_cast<const ToolEditableOperation*>(operation.get());
    const OperationDescriptor descriptor = operation->descriptor();
    // An operation that does not require an editor still gets one for a recipe if it overrides
    // showsEditorForRecipes(); the default there repeats requiresEditor.
    const bool recipeWantsEditor = forRecipe && editable && editable->showsEditorForRecipes(descriptor);
    if (!descriptor.requiresEditor && !recipeWantsEditor) {
        onFinish(operation, items);
        return;
    }
    if (!editable)
        throw ToolSheetError::missingEditor(descriptor.title);
    // Opened before the previous sheet's access goes, so a file both use stays reachable.
    auto scopes = std::make_unique<EditorSecurityScopes>(items, m_startAccessing, m_stopAccessing);
    auto* report = new ToolSheetReport;
    // Everything up to dismiss() works on locals, so an exception from the operation leaves the
    // sheet on screen as it was.
    ToolEditor editor = editable->makeToolEditor(items, *report);
    const QString title = QString::fromStdString(editable->toolTitle(descriptor));
    const QString primary = QString::fromStdString(editable->toolPrimaryLabel(descriptor));
    const QString cancel = QString::fromStdString(editable->toolCancelLabel());
    const bool wantsSavePreset = static_cast<bool>(onSavePreset);
    dismiss();
    m_presentationID = ++m_lastPresentation;
    // A placeholder: apply() and capture() test m_applyAction to see whether a sheet is up, while
    // the real work comes from m_captureAction.
    m_applyAction = [] { };
    m_cancelAction = std::move(onCancel);
    // Reset before the view is made, so that what the new view reports about readiness is not
    // overwritten.
    m_primaryEnabled = true;
    m_panel->setWindowTitle(title);
    m_subtitle = selectionSubtitle(items);
    m_report = report;
    ToolSheetView* view = makeView(title, *m_subtitle, primary, cancel, editor.content, report, wantsSavePreset);
    // The view owns the report from here and deletes it with itself.
    report->setParent(view);
    show(view);
    auto configured = editor.configuredOperation;
    // Works in two stages: the outer call reads the editor's present options, and the function it
    // returns delivers them after the sheet has closed.
    m_captureAction = [configured, onFinish, items] {
        std::shared_ptr<FileOperation> operationNow = configured();
        return std::function<void()>([onFinish, operationNow, items] { onFinish(operationNow, items); });
    };
    QPointer<ToolSheetController> self(this);
    m_savePresetAction = [self, configured] {
        if (self && self->onSavePreset)
            self->onSavePreset(configured());
    };
    // Stored after dismiss(), which ends the access held by the sheet before.
    m_editorScopes = std::move(scopes);
    startSizeSuffix(items);
}

// Adds the files' total size to the subtitle without blocking the sheet. Files of 1500000 and
// 500000 bytes sum to 2000000, which an English locale shows as "2.0 MB".
void ToolSheetController::startSizeSuffix(const std::vector<FileItem>& items)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_sizeCancelled = cancelled;
    const std::uint64_t presentation = *m_presentationID;
    QPointer<ToolSheetController> self(this);
    auto fileSize = m_fileSize;
    QThreadPool::globalInstance()->start([items, cancelled, presentation, self, fileSize] {
        std::optional<std::int64_t> total = 0;
        for (const FileItem& item : items) {
            // Checked before each file, so a long list stops soon after the sheet goes.
            if (cancelled->load())
                return;
            const std::optional<std::int64_t> size = fileSize(item.url);
            // One unknown size drops the whole total, as a partial sum would pass for the full
            // one.
            if (!size) {
                total.reset();
                break;
            }
            *total += *size;
        }
        MainThread::post([self, presentation, total] {
            // The sheet may have closed after the last cancel check, so the number is compared
            // again on the main thread, where self is first used.
            if (!self || self->m_presentationID != presentation)
                return;
            self->m_sizeCancelled.reset();
            if (total && self->m_subtitle)
                self->setSubtitle(*self->m_subtitle + QStringLiteral(" \u00B7 ") + QLocale().formattedDataSize(*total, 1, QLocale::DataSizeSIFormat));
        });
    });
}

void ToolSheetController::apply()
{
    // With no sheet up m_applyAction is empty, so a late apply does nothing.
    if (!m_primaryEnabled || !m_applyAction)
        return;
    // An editor's operation is taken while the editor still exists.
    std::function<void()> step = m_captureAction ? m_captureAction() : m_applyAction;
    // Scopes move out first because dismiss() would end the access, and the cancel action is
    // dropped so that dismiss() does not report a cancellation. The step runs after dismiss(), so
    // it may put up a sheet of its own.
    std::unique_ptr<EditorSecurityScopes> keptScopes = std::move(m_editorScopes);
    m_cancelAction = nullptr;
    dismiss();
    step();
    keptScopes.reset(); // access ends only after the answer was given
}

void ToolSheetController::dismiss()
{
    // Taken out first and called last: a nested dismiss() finds nothing to cancel, and the handler
    // meets a controller that is already cleared.
    std::function<void()> cancel = std::exchange(m_cancelAction, nullptr);
    m_captureAction = nullptr;
    m_savePresetAction = nullptr;
    m_requestID.reset();
    m_applyAction = nullptr;
    m_presentationID.reset();
    // Tells the size count to stop; a total already posted is turned away by its presentation
    // number.
    if (m_sizeCancelled)
        m_sizeCancelled->store(true);
    m_sizeCancelled.reset();
    m_subtitle.reset();
    m_panel->hide();
    if (m_view) {
        // Hidden at once so the layout leaves it out of the next sheet's size. Deletion waits for
        // the event loop, since this call may come from one of the view's own buttons.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    m_report = nullptr;
    m_editorScopes.reset();
    if (cancel)
        cancel();
}

// Completes with a null error when confirmed and with CancelledError when dismissed, by whichever
// way. There is no capture action, so apply() runs m_applyAction itself.
std::uint64_t ToolSheetController::confirm(const QString& title, const QString& subtitle, const std::vector<QString>& steps,
    const std::optional<QString>& warning, std::shared_ptr<bool> suppression, const std::optional<QString>& primaryLabel,
    ConfirmCompletion completion)
{
    const std::uint64_t request = ++m_lastRequest;
    auto answer = std::make_shared<ConfirmCompletion>(std::move(completion));
    const QString primary = primaryLabel ? *primaryLabel : toolSheetControllerText("Continue");
    dismiss();
    m_presentationID = ++m_lastPresentation;
    m_applyAction = [answer] { if (auto done = std::exchange(*answer, nullptr)) done(nullptr); };
    m_cancelAction = [answer] { if (auto done = std::exchange(*answer, nullptr)) done(std::make_exception_ptr(CancelledError())); };
    m_primaryEnabled = true;
    m_panel->setWindowTitle(title);
    m_subtitle = subtitle;
    show(makeView(title, subtitle, primary, toolSheetControllerText("Cancel"),
        new ToolConfirmationView(steps, warning, std::move(suppression)), nullptr, false));
    // Set after dismiss(), which clears the number of the sheet before.
    m_requestID = request;
    return request;
}

// Gives the caller no request number, so cancelRequest() cannot close this sheet; its end is told
// through onApply or onCancel.
void ToolSheetController::present(const QString& title, const QString& subtitle, const std::optional<QString>& primaryLabel,
    const std::optional<QString>& cancelLabel, QWidget* content, bool showsSavePreset, std::function<void()> onCancel,
    std::function<void()> onApply)
{
    const QString primary = primaryLabel ? *primaryLabel : toolSheetControllerText("Apply");
    dismiss();
    m_presentationID = ++m_lastPresentation;
    m_applyAction = std::move(onApply);
    m_cancelAction = std::move(onCancel);
    m_primaryEnabled = true;
    m_panel->setWindowTitle(title);
    m_subtitle = subtitle;
    show(makeView(title, subtitle, primary, cancelLabel ? *cancelLabel : toolSheetControllerText("Cancel"), content, nullptr, showsSavePreset));
}

// A number from a sheet already answered or replaced does not match and is ignored. A match runs
// the cancel action, so the completion receives CancelledError.
void ToolSheetController::cancelRequest(std::uint64_t request)
{
    if (m_requestID == request)
        dismiss();
}

}
