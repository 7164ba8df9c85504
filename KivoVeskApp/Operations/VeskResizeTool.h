#pragma once

#include "KivoEngines/Image/ImageResize.h"
#include "KivoInteraction/ToolSheet/ToolEditableOperation.h"

#include <QtCore/QString>

#include <optional>

namespace kivo {

// The image resize the program offers outside the editor: the same engine,
// with the tool sheet's editor for the new size, so a resize dropped on the
// wheel or picked from the shelf asks for its size before it runs.
class VeskResizeTool final : public ImageResize, public ToolEditableOperation {
public:
    VeskResizeTool() : ImageResize(ImageResizeOptions {}) { }

    // The sheet's form as options: a width or a height (pixels, the other
    // side following) when either is filled in, otherwise the scale in
    // percent. Nothing while what is typed is no size.
    struct Form {
        QString width;
        QString height;
        QString percent = QStringLiteral("50");
    };
    static std::optional<ImageResizeOptions> options(const Form& form);

    ToolEditor makeToolEditor(const std::vector<FileItem>& items, ToolSheetReport& report) const override;
};

}
