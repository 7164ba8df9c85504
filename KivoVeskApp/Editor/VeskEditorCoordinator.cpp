#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"

#include "KivoEngines/Image/GifCodec.h"
#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoEngines/Image/WebpCodec.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorOpenError.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskRawClipboardTracker.h"
#include "KivoVeskApp/Recent/VeskRecentEntry.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "Platform/RegularFile.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace kivo {

VeskEditorOpenError VeskEditorOpenError::unreadable(const std::string& fileName)
{
    return VeskEditorOpenError(Case::unreadable, "The file \"" + fileName + "\" couldn\u2019t be opened because it isn\u2019t in the correct format.");
}

VeskEditorOpenError VeskEditorOpenError::link(const std::string& fileName)
{
    return VeskEditorOpenError(Case::link, "The file \"" + fileName + "\" couldn\u2019t be opened because it is a link. Links are opened only when they lead to a file of your own.");
}

VeskEditorOpenError VeskEditorOpenError::tooLarge(const std::string& fileName)
{
    return VeskEditorOpenError(Case::tooLarge, "The image \"" + fileName + "\" is too large to open.");
}

namespace {

// The store is asked for only when first used: an editor that never meets a
// Recent entry never starts the process-wide store.
VeskEditorCoordinator::RecentAccess recentAccessThrough(std::function<VeskRecentStore&()> store)
{
    return {
        [store](const QUuid& id, std::function<void(std::optional<VeskDocument>)> done) {
            store().loadDocument(id,
                [done](std::optional<VeskDocument> document, std::exception_ptr) { done(std::move(document)); });
        },
        [store](const QUuid& id, const VeskDocument& document) { store().update(id, document); },
        [store](std::function<void()> done) { store().waitForWrites(std::move(done)); },
    };
}

// The pixel size the file's header declares, asked of each of our decoders'
// header readers; none when no reader knows the format. Only the start of the
// file is read: headers sit there, and a decompression bomb is a small file.
// The first 64 KiB hold the header of nearly every file; only when no reader
// answers from them is the first MiB read (a JPEG's frame header can follow
// large metadata), so the common open does not fill a fresh megabyte. The
// file is read as every outside file is: a FIFO or a device never stalls us.
std::optional<QSize> declaredImageSize(const std::filesystem::path& file)
{
    using Reader = std::optional<QSize> (*)(std::string_view);
    for (const std::size_t limit : { std::size_t(64) << 10, std::size_t(1) << 20 }) {
        const std::optional<std::string> head = RegularFile::read(file, limit);
        if (!head)
            return std::nullopt;
        for (Reader reader : { Reader(PngCodec::declaredSize), Reader(JpegCodec::declaredSize),
                 Reader(WebpCodec::declaredSize), Reader(HeifCodec::declaredSize), Reader(GifCodec::declaredSize),
                 Reader(TiffCodec::declaredSize) }) {
            if (auto size = reader(*head))
                return size;
        }
        if (head->size() < limit)
            break;
    }
    return std::nullopt;
}

}

VeskEditorCoordinator::RecentAccess VeskEditorCoordinator::recentAccess(VeskRecentStore& store)
{
    return recentAccessThrough([&store]() -> VeskRecentStore& { return store; });
}

VeskEditorCoordinator& VeskEditorCoordinator::shared()
{
    static auto* coordinator = new VeskEditorCoordinator;
    return *coordinator;
}

VeskEditorCoordinator::VeskEditorCoordinator(VeskEditorEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_present([](VeskEditorWindowController& controller) { controller.showWindow(); })
    , m_recent(recentAccessThrough(&VeskRecentStore::shared))
{
}

VeskEditorCoordinator::~VeskEditorCoordinator()
{
    for (auto& controller : m_controllers) {
        controller->onClose = nullptr;
        VeskRawClipboardTracker::shared().forgetEditor(controller->model());
    }
}

VeskEditorWindowController& VeskEditorCoordinator::openEditor(VeskDocument document, std::optional<QString> title,
    bool acknowledged, std::optional<QUuid> recentLink, Completion completion)
{
    auto controller = std::make_unique<VeskEditorWindowController>(std::move(document), std::move(title), acknowledged,
        m_environment);
    VeskEditorWindowController* raw = controller.get();
    VeskEditorModel& model = raw->model();
    VeskRawClipboardTracker::shared().attachEditor(model);
    model.setOnFirstRedaction([&model] { VeskRawClipboardTracker::shared().noticeFirstRedaction(model); });
    const QPointer<VeskEditorCoordinator> weak(this);
    raw->onClose = [weak, raw, completion, recentLink] {
        if (weak)
            weak->closeEditor(raw, completion, recentLink);
    };
    m_controllers.push_back(std::move(controller));
    if (recentLink)
        m_recentControllers[*recentLink] = raw;
    if (m_present)
        m_present(*raw);
    return *raw;
}

VeskEditorWindowController& VeskEditorCoordinator::openImage(const std::filesystem::path& file, Completion completion)
{
    const std::string name = file.filename().string();
    // A link of the user's own to a file of their own opens as that file; any
    // other link is refused by name, never read through.
    std::filesystem::path source = file;
    if (RegularFile::isLink(file)) {
        const auto target = RegularFile::ownLinkTarget(file);
        if (!target)
            throw VeskEditorOpenError::link(name);
        source = *target;
    }
    // The budget is checked against the header's declared size before the
    // reader allocates anything: a small file may declare a huge raster.
    if (const auto declared = declaredImageSize(source);
        declared && !ImagePixelBudget::allows(declared->width(), declared->height()))
        throw VeskEditorOpenError::tooLarge(name);
    QImage image;
    try {
        image = ImageToolIO::read(source);
    } catch (const std::exception&) {
        throw VeskEditorOpenError::unreadable(name);
    }
    if (image.isNull())
        throw VeskEditorOpenError::unreadable(name);
    return openEditor(VeskDocument(image, 1), QString::fromStdString(name), true, std::nullopt, std::move(completion));
}

void VeskEditorCoordinator::openRecent(const VeskRecentEntry& entry)
{
    const std::optional<QUuid> link = entry.mode ? std::optional<QUuid>(entry.id) : std::nullopt;
    if (link) {
        if (auto it = m_recentControllers.find(*link); it != m_recentControllers.end()) {
            if (m_present)
                m_present(*it->second);
            return;
        }
    }
    if (m_recentLoads.count(entry.id))
        return;
    m_recentLoads[entry.id] = true;
    const QPointer<VeskEditorCoordinator> weak(this);
    const std::optional<QString> title = entry.title ? std::optional<QString>(QString::fromStdString(*entry.title))
                                                     : std::nullopt;
    const QUuid id = entry.id;
    m_recent.load(id, [weak, id, link, title](std::optional<VeskDocument> document) {
        if (!weak)
            return;
        weak->m_recentLoads.erase(id);
        if (!document)
            return;
        if (link) {
            if (auto it = weak->m_recentControllers.find(*link); it != weak->m_recentControllers.end()) {
                if (weak->m_present)
                    weak->m_present(*it->second);
                return;
            }
        }
        weak->openEditor(std::move(*document), title, true, link);
    });
}

QWidget* VeskEditorCoordinator::editorWindow(const VeskEditorModel& model) const
{
    for (const auto& controller : m_controllers) {
        if (&controller->model() == &model)
            return controller->window();
    }
    return nullptr;
}

bool VeskEditorCoordinator::hasUnsavedEditors()
{
    for (auto& controller : m_controllers)
        controller->model().finishPendingEdits();
    for (auto& controller : m_controllers) {
        if (controller->model().hasUnsavedChanges())
            return true;
    }
    return false;
}

void VeskEditorCoordinator::reviewUnsavedEditors(std::function<void(bool)> answer)
{
    // The editors open now, each asked once: an answer may close its editor
    // (Save or Discard in an alert the user had opened by closing it), which
    // takes it out of the list while the review goes on.
    std::vector<QPointer<VeskEditorWindowController>> remaining;
    for (const auto& controller : m_controllers)
        remaining.emplace_back(controller.get());
    reviewFrom(std::move(remaining), 0, std::move(answer));
}

void VeskEditorCoordinator::reviewFrom(
    std::vector<QPointer<VeskEditorWindowController>> remaining, std::size_t index, std::function<void(bool)> answer)
{
    while (index < remaining.size() && !remaining[index])
        ++index;
    if (index >= remaining.size()) {
        answer(true);
        return;
    }
    const QPointer<VeskEditorCoordinator> weak(this);
    VeskEditorWindowController* controller = remaining[index].data();
    controller->reviewUnsavedChanges([weak, remaining, index, answer](bool mayClose) mutable {
        if (!mayClose || !weak) {
            answer(false);
            return;
        }
        weak->reviewFrom(std::move(remaining), index + 1, std::move(answer));
    });
}

void VeskEditorCoordinator::flushRecentEdits(std::function<void()> done)
{
    for (auto& [link, controller] : m_recentControllers) {
        controller->model().finishPendingEdits();
        m_recent.update(link, controller->model().document());
    }
    if (!done)
        done = [] { };
    if (m_recent.waitForWrites)
        m_recent.waitForWrites(std::move(done));
    else
        done();
}

void VeskEditorCoordinator::closeEditor(VeskEditorWindowController* controller, const Completion& completion,
    const std::optional<QUuid>& link)
{
    // A raw capture still on the clipboard gives way to the annotated image.
    try {
        VeskRawClipboardTracker::shared().replaceRawCapture(controller->model());
    } catch (const std::exception& error) {
        presentErrorAlert(error, nullptr);
    }
    if (completion)
        completion(controller->model().hasCompletedOutput());
    if (link) {
        controller->model().finishPendingEdits();
        m_recent.update(*link, controller->model().document());
        if (auto it = m_recentControllers.find(*link); it != m_recentControllers.end() && it->second == controller)
            m_recentControllers.erase(it);
    }
    // The controller is inside its window's close handling: release it once
    // that has unwound.
    auto it = std::find_if(m_controllers.begin(), m_controllers.end(),
        [controller](const auto& owned) { return owned.get() == controller; });
    if (it == m_controllers.end())
        return;
    VeskEditorWindowController* released = it->release();
    m_controllers.erase(it);
    released->deleteLater();
}

}
