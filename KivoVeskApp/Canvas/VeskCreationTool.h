#pragma once

#include "KivoVesk/AnnotationKind.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVesk/VeskStyle.h"
#include "KivoVeskApp/Canvas/VeskTool.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include <QtCore/QString>
#include <QtCore/qnamespace.h>

#include <memory>
#include <optional>

namespace kivo {

class VeskEditorModel;
class VeskInteractionRouter;

// What the creation geometry reads of the editor besides the pointer: the
// style of the tool in hand, the chosen emoji and the canvas bounds (a text
// box is kept inside them).
struct VeskCreationContext {
    VeskStyle style;
    QString selectedEmoji;
    VeskRect canvasBounds;
};

// The base of the canvas's tools, and the one routine that turns a pointer
// gesture into the shape of a new annotation.
//
// While the user drags or clicks with a drawing tool the router asks
// makeAnnotationKind for the annotation's kind at that moment, from the
// gesture's start point and the pointer's current point. This routine alone
// decides what Shift (square box, 45-degree snapped end point) and Alt (grow
// from the centre, mirror the segment through the start) do while creating,
// and how large an object made by a click is.
class VeskCreationTool : public VeskTool {
public:
    explicit VeskCreationTool(VeskToolKind kind);
    ~VeskCreationTool() override;

    VeskToolKind kind() const override;

    const std::shared_ptr<VeskInteractionRouter>& router() const { return m_router; }
    void setRouter(std::shared_ptr<VeskInteractionRouter> router);

    void activate() override;
    void deactivate() override;
    void cancel() override;
    // Puts the tool back as it was made.
    virtual void reset();

    // The kind a new annotation has for a gesture from `origin` to `point`
    // with `tool`; nothing for the tools that create no annotation (crop,
    // addImage, select, colorPicker). Only Shift and Alt of `modifiers` count.
    // The style is that of the model's active tool, not of `tool`: the router
    // passes the tool recorded at the press. Reads the model, changes nothing.
    static std::optional<AnnotationKind> makeAnnotationKind(Qt::KeyboardModifiers modifiers,
        const VeskEditorModel& model, VeskToolKind tool, VeskPoint origin, VeskPoint point);

    // The same from explicit inputs; the model form gathers them and calls this.
    static std::optional<AnnotationKind> makeAnnotationKind(Qt::KeyboardModifiers modifiers,
        const VeskCreationContext& context, VeskToolKind tool, VeskPoint origin, VeskPoint point);

    // What makeAnnotationKind reads of the model.
    static VeskCreationContext context(const VeskEditorModel& model);

private:
    VeskToolKind m_kind;
    std::shared_ptr<VeskInteractionRouter> m_router;
};

// The tool tags: one class per kind of annotation the tools create, named
// after that annotation kind. They carry no behaviour of their own; TextTool,
// the one the canvas makes instances of, lives with the in-place text editing.

class ArrowTool : public VeskCreationTool {
public:
    ArrowTool();
};

// The number tool.
class CounterTool : public VeskCreationTool {
public:
    CounterTool();
};

class CropTool : public VeskCreationTool {
public:
    CropTool();
};

class EmojiTool : public VeskCreationTool {
public:
    EmojiTool();

    // Not read by the creation geometry: the emoji comes from the model.
    std::optional<QString> emoji;

    void deactivate() override;
};

class LineTool : public VeskCreationTool {
public:
    LineTool();
};

// The draw tool.
class PenTool : public VeskCreationTool {
public:
    PenTool();
};

// The blur tool.
class RedactTool : public VeskCreationTool {
public:
    RedactTool();
};

class SelectTool : public VeskCreationTool {
public:
    SelectTool();
};

// The rectangle, filled rectangle and ellipse tools.
class ShapeTool : public VeskCreationTool {
public:
    // Only rect, filledRect or ellipse; any other kind is taken as rect.
    explicit ShapeTool(VeskToolKind kind = VeskToolKind::rect);
};

}
