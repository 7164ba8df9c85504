#pragma once

#include "KivoActions/FileAction.h"
#include "KivoActions/FloatShelfAccess.h"

#include <QtCore/QUrl>

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// Puts the selected items' paths on the clipboard as plain text, one a line,
// no line feed after the last; the result's message is that text.
class CopyPathAction : public OptionlessFileAction {
public:
    // Writes the text on the main thread; false when the clipboard refused it.
    using WriteText = std::function<bool(const std::string&)>;
    CopyPathAction(); // the desktop clipboard
    explicit CopyPathAction(WriteText writeText) : m_writeText(std::move(writeText)) { }

    OperationDescriptor descriptor() const override;
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override { return { RecipeCapabilities::clipboard }; }
    std::string recipeSummary() const override;
    static std::string pathsText(const std::vector<FileItem>& items);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<CopyPathAction>(*this); }

private:
    WriteText m_writeText;
};

// Opens the desktop's terminal in each folder that holds a selected item (or
// in the selected folder itself), each folder once, in order of appearance.
class TerminalAction : public OptionlessFileAction {
public:
    // Opens the terminal in the folders on the main thread; throws
    // FileActionError::unavailable("Terminal") when the desktop has none.
    using OpenFolders = std::function<void(const std::vector<QUrl>&)>;
    TerminalAction(); // the desktop's terminal (DesktopTerminal)
    explicit TerminalAction(OpenFolders open) : m_open(std::move(open)) { }

    OperationDescriptor descriptor() const override;
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override { return { RecipeCapabilities::requiresInteraction }; }
    std::string recipeSummary() const override;
    static std::vector<QUrl> folders(const std::vector<FileItem>& items);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<TerminalAction>(*this); }

private:
    OpenFolders m_open;
};

// Adds the selection to the float shelf and shows it.
class FloatAction : public OptionlessFileAction {
public:
    using ShelfAccess = std::function<FloatShelfAccess*()>;
    FloatAction(); // the process-wide shelf
    explicit FloatAction(ShelfAccess shelf) : m_shelf(std::move(shelf)) { }

    OperationDescriptor descriptor() const override;
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override { return { RecipeCapabilities::requiresInteraction }; }
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<FloatAction>(*this); }

private:
    ShelfAccess m_shelf;
};

}
