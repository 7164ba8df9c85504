/*
 * Runs one text edit as a pair of calls: beginEditing() opens the model's edit and commit() writes
 * the result and closes it. The stored id is the tool's only state of its own and tells whether an
 * edit is running. Because commit() looks the annotation up by id, the document may change in
 * between.
 */
#include "KivoVeskApp/Canvas/TextTool.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include <algorithm>

namespace kivo {

TextTool::TextTool()
    : VeskCreationTool(VeskToolKind::text)
{
}

VeskToolKind TextTool::kind() const
{
    return VeskToolKind::text;
}

void TextTool::beginEditing(const Annotation& annotation, VeskEditorModel& model)
{
    if (m_annotationID || !annotation.kind.is<AnnotationKind::Text>())
        return;
    model.requestAppActivation();
    model.beginEdit();
    model.setIsEditingText(true);
    m_annotationID = annotation.id;
    model.setSelection({ annotation.id });
}

void TextTool::commit(const QString& text, VeskEditorModel& model, const VeskRect& rect)
{
    if (!m_annotationID)
        return;
    const QUuid id = *m_annotationID;
    // Cleared before the model is touched, so a nested commit() returns at once.
    m_annotationID.reset();
    model.setIsEditingText(false);
    model.mutateDocument([&](VeskDocument& document) {
        auto& annotations = document.annotations;
        const auto it = std::find_if(annotations.begin(), annotations.end(),
            [&](const Annotation& annotation) { return annotation.id == id; });
        // Nothing is written if the annotation is gone or no longer a text, but commitEdit() below
        // still runs.
        if (it == annotations.end() || !it->kind.is<AnnotationKind::Text>())
            return;
        if (text.isEmpty()) {
            annotations.erase(it);
            return;
        }
        it->kind = AnnotationKind::text(TextContent { text, rect });
    });
    model.commitEdit();
    if (model.settings().returnToSelect() && model.activeTool() == VeskToolKind::text)
        model.setActiveTool(VeskToolKind::select);
}

}
