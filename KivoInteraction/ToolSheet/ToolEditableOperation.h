#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "Platform/Error.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace kivo {

class ToolSheetReport;

// An options editor and the way back from it: the editor widget and a
// function that gives the operation configured with what the editor holds now.
struct ToolEditor {
    QWidget* content = nullptr;
    std::function<std::shared_ptr<FileOperation>()> configuredOperation;
};

// The options an editor edits, shared between the editor and the function
// that configures the operation at apply time, so that every edit counts.
template <typename Options>
class ToolOptions {
public:
    explicit ToolOptions(Options value) : m_value(std::move(value)) { }
    const Options& value() const { return m_value; }
    void setValue(Options value)
    {
        m_value = std::move(value);
        for (auto& observer : m_observers)
            observer();
    }
    void observe(std::function<void()> observer) { m_observers.push_back(std::move(observer)); }

private:
    Options m_value;
    std::vector<std::function<void()>> m_observers;
};

// An operation that offers an options editor in the tool sheet. A mixin beside
// FileOperation (as ConfigurableOperation is); the sheet needs only these.
class ToolEditableOperation {
public:
    virtual ~ToolEditableOperation() = default;
    // The editor for the selected items; `report` takes its hint and readiness.
    virtual ToolEditor makeToolEditor(const std::vector<FileItem>& items, ToolSheetReport& report) const = 0;
    // Whether a capture for a recipe opens the editor (default: when the operation requires one).
    virtual bool showsEditorForRecipes(const OperationDescriptor& descriptor) const { return descriptor.requiresEditor; }
    virtual std::string toolTitle(const OperationDescriptor& descriptor) const { return descriptor.title; }
    virtual std::string toolPrimaryLabel(const OperationDescriptor& descriptor) const { return toolTitle(descriptor); }
    virtual std::string toolCancelLabel() const;
};

// Builds an editor over a shared options value: `makeWidget` gets the value to
// read and write, `configure` makes the operation from the value of the moment.
template <typename Options>
ToolEditor makeToolOptionsEditor(Options initial,
    const std::function<QWidget*(std::shared_ptr<ToolOptions<Options>>)>& makeWidget,
    std::function<std::shared_ptr<FileOperation>(const Options&)> configure)
{
    auto box = std::make_shared<ToolOptions<Options>>(std::move(initial));
    return { makeWidget(box), [box, configure = std::move(configure)] { return configure(box->value()); } };
}

// An operation step as the sheet hands it back: the operation re-made from
// its recipe step, and that step.
struct CapturedToolOperation {
    std::shared_ptr<FileOperation> operation;
    OperationRecipe recipe;
};

// An operation that needs an editor offers none.
class ToolSheetError : public Error {
public:
    static ToolSheetError missingEditor(const std::string& title);
    const std::string& operationTitle() const { return m_title; }

private:
    ToolSheetError(std::string message, std::string title) : Error(std::move(message)), m_title(std::move(title)) { }
    std::string m_title;
};

// Access opened for an editor's items: each URL whose start succeeded is
// stopped once when the scopes go, in list order.
class EditorSecurityScopes {
public:
    EditorSecurityScopes(const std::vector<FileItem>& items, const std::function<bool(const QUrl&)>& start,
        std::function<void(const QUrl&)> stop);
    ~EditorSecurityScopes();
    EditorSecurityScopes(const EditorSecurityScopes&) = delete;
    EditorSecurityScopes& operator=(const EditorSecurityScopes&) = delete;
    const std::vector<QUrl>& urls() const { return m_urls; }

private:
    std::vector<QUrl> m_urls;
    std::function<void(const QUrl&)> m_stop;
};

}
