/*
 * Tracks whether the clipboard still holds the screenshot an editor was opened from, so the editor
 * can warn about it and later replace it with the edited picture. A capture is filed under its
 * document's first layer, and attaching an editor whose document starts with that layer links the
 * two. Comparing change counts tells whether the clipboard was written since. Editors are keyed by
 * address, so forgetEditor has to run before a model's address can be reused.
 */
#include "KivoVeskApp/EditorModel/VeskRawClipboardTracker.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"

#include <iterator>

namespace kivo {

namespace {

std::optional<QUuid> firstImageLayer(const VeskDocument& document)
{
    if (document.layers.empty())
        return std::nullopt;
    return document.layers.front().id;
}

}

VeskRawClipboardTracker& VeskRawClipboardTracker::shared()
{
    static VeskRawClipboardTracker tracker;
    return tracker;
}

VeskRawClipboardTracker::VeskRawClipboardTracker()
{
    resetForTesting();
}

void VeskRawClipboardTracker::resetForTesting()
{
    m_captures.clear();
    m_editors.clear();
    m_notices.clear();
    // The editor shows the notice where it shows its colour notices.
    m_presentNotice = [](const VeskEditorModel& model, const QString& text) { model.presentColorNotice(text); };
    m_renderClipboardItem = &renderClipboardItem;
}

bool VeskRawClipboardTracker::captureIsCurrent(const Capture& capture)
{
    // A capture recorded at count 41 stops being current once any write moves the count to 42.
    return capture.pasteboard && capture.pasteboard->changeCount() == capture.changeCount;
}

void VeskRawClipboardTracker::recordCapture(const VeskDocument& document, Pasteboard& pasteboard)
{
    MainThread::assertCurrent();
    std::erase_if(m_captures, [](const auto& entry) { return !captureIsCurrent(entry.second); });
    // The count is read at this moment, so the screenshot must already be on the pasteboard. A
    // document without layers is not recorded.
    if (auto layer = firstImageLayer(document))
        m_captures[*layer] = { &pasteboard, pasteboard.changeCount() };
}

void VeskRawClipboardTracker::attachEditor(const VeskEditorModel& model)
{
    MainThread::assertCurrent();
    const auto layer = firstImageLayer(model.document());
    if (!layer)
        return;
    auto capture = m_captures.find(*layer);
    if (capture != m_captures.end() && captureIsCurrent(capture->second))
        m_editors[&model] = capture->second;
}

void VeskRawClipboardTracker::noticeFirstRedaction(const VeskEditorModel& model)
{
    MainThread::assertCurrent();
    // The model is marked before the clipboard is checked, so a first call that shows nothing
    // still uses up the notice.
    if (!m_notices.insert(&model).second)
        return;
    auto editor = m_editors.find(&model);
    if (editor == m_editors.end() || !captureIsCurrent(editor->second))
        return;
    if (m_presentNotice)
        m_presentNotice(model, QString::fromStdString(localized("KivoVeskApp", "Clipboard still holds the original screenshot")));
}

void VeskRawClipboardTracker::replaceRawCapture(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    auto editor = m_editors.find(&model);
    std::optional<Capture> capture;
    if (editor != m_editors.end()) {
        capture = editor->second;
        // The link is dropped before any check or write, so a failed write is not retried by
        // calling again without a new attach.
        m_editors.erase(editor);
    }
    m_notices.erase(&model);
    if (!capture || !captureIsCurrent(*capture))
        return;
    model.finishPendingEdits();
    // The copy fixes what is rendered; the comparison after the write marks the output completed
    // only if the document still equals it.
    const VeskDocument snapshot = model.document();
    const PasteboardItem item = m_renderClipboardItem(snapshot, model.documentScale());
    // Someone else copied while the rendering was made: theirs stays.
    if (!captureIsCurrent(*capture))
        return;
    // One replacing write: a refused write leaves the raw copy in place
    // instead of an empty clipboard.
    if (!AppClipboardWrites::shared().write(*capture->pasteboard, item))
        throw VeskOutputError::fileWriteUnknown();
    if (model.document() == snapshot)
        model.markOutputCompleted();
}

void VeskRawClipboardTracker::forgetEditor(const VeskEditorModel& model)
{
    m_editors.erase(&model);
    m_notices.erase(&model);
}

}
