#pragma once

#include "KivoVeskApp/EditorModel/VeskToolKind.h"

namespace kivo {

// A tool of the canvas: a reference object tagged with the kind of tool it
// stands for. The canvas's router does the tools' work; the three hooks are
// there for tools that want to react to being picked up or put down, and do
// nothing unless a tool overrides them.
class VeskTool {
public:
    virtual ~VeskTool() = default;

    virtual VeskToolKind kind() const = 0;

    // The tool became the one in hand.
    virtual void activate() = 0;
    // The tool is about to be put down.
    virtual void deactivate() = 0;
    // Whatever the tool had under way is abandoned.
    virtual void cancel() = 0;

protected:
    VeskTool() = default;
    VeskTool(const VeskTool&) = delete;
    VeskTool& operator=(const VeskTool&) = delete;
};

}
