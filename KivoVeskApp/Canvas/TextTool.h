#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVeskApp/Canvas/VeskCreationTool.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace kivo {

class VeskEditorModel;

// The tool of one in-place text edit: it opens the edit on the model, holds the
// id of the annotation being edited, and writes the typed text back when the
// edit ends. A fresh one is made for every edit, never shared with the tool in
// the user's hand.
class TextTool : public VeskCreationTool {
public:
    TextTool();

    VeskToolKind kind() const override;

    // None while no annotation is being edited.
    const std::optional<QUuid>& annotationID() const { return m_annotationID; }

    // Starts editing `annotation`: brings the app forward, opens the model's edit
    // transaction (joining one already open, so that creating a text and typing
    // into it are one undo step), marks the model as editing text and selects
    // the annotation. Does nothing when this tool already edits an annotation or
    // when `annotation` is not a text.
    void beginEditing(const Annotation& annotation, VeskEditorModel& model);

    // Ends the edit: writes `text` (as typed) and `rect` into the annotation, or
    // removes it when `text` is empty, and closes the transaction, so the whole
    // edit is one undo step. Switches back to the select tool afterwards when
    // the user asked for that and the text tool is still in hand. Does nothing
    // when no annotation is being edited.
    void commit(const QString& text, VeskEditorModel& model, const VeskRect& rect);

private:
    std::optional<QUuid> m_annotationID;
};

}
