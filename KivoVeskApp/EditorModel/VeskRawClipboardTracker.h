#pragma once

#include "KivoVeskApp/EditorModel/VeskClipboardItem.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace kivo {

class Pasteboard;
class VeskDocument;
class VeskEditorModel;

// The raw captures the capture flow put on a clipboard unannotated, and the
// editors opened on them: when such an editor closes while the clipboard
// still holds the raw copy, its annotated rendering takes the raw copy's
// place; the first redaction in it warns that the clipboard still holds the
// unredacted image. One process-wide instance; main thread only.
class VeskRawClipboardTracker {
public:
    struct Capture {
        Pasteboard* pasteboard = nullptr; // lives as long as the program
        std::int64_t changeCount = 0;
    };
    using RenderItem = std::function<PasteboardItem(const VeskDocument&, double scale)>;

    static VeskRawClipboardTracker& shared();

    // Right after the capture flow's raw copy succeeded on `pasteboard`.
    void recordCapture(const VeskDocument& document, Pasteboard& pasteboard);
    // Before an editor on `model` is shown: links it to a raw copy of its
    // document that the clipboard still holds.
    void attachEditor(const VeskEditorModel& model);
    // The model's first-redaction hook: warns once per editor, and only while
    // the raw copy is still on the clipboard.
    void noticeFirstRedaction(const VeskEditorModel& model);
    // When the editor closes: replaces a raw copy still on the clipboard with
    // the annotated rendering, in one write. Throws the rendering's error, or
    // VeskOutputError when the clipboard refused the write (the raw copy stays).
    void replaceRawCapture(VeskEditorModel& model);
    // The editor is gone without closing through the coordinator.
    void forgetEditor(const VeskEditorModel& model);

    static bool captureIsCurrent(const Capture& capture);

    void setPresentNotice(std::function<void(const VeskEditorModel&, const QString&)> present)
    {
        m_presentNotice = std::move(present);
    }
    void setRenderClipboardItem(RenderItem render) { m_renderClipboardItem = std::move(render); }

    std::size_t captureCountForTesting() const { return m_captures.size(); }
    bool isAttachedForTesting(const VeskEditorModel& model) const { return m_editors.count(&model) > 0; }
    void resetForTesting();

private:
    VeskRawClipboardTracker();

    std::map<QUuid, Capture> m_captures; // by the document's first image layer
    std::map<const VeskEditorModel*, Capture> m_editors;
    std::set<const VeskEditorModel*> m_notices;
    std::function<void(const VeskEditorModel&, const QString&)> m_presentNotice;
    RenderItem m_renderClipboardItem;
};

}
