/*
 * Hands a selection on to the clipboard, a terminal or the float shelf. Each perform answers an
 * empty selection first, then uses callOnMainThread to run the function object its action was
 * built with, and waits for it. An error thrown there comes back out of perform, so the success
 * result is built only once the hand-over has gone through.
 */
#include "KivoActions/HandOffActions.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Transfer/DesktopTerminal.h"
#include "KivoActions/FileActionError.h"
#include "KivoActions/MainThreadCall.h"

#include "Platform/AppClipboardWrites.h"
#include "Platform/QtPasteboard.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace kivo {

CopyPathAction::CopyPathAction()
    : m_writeText([](const std::string& text) {
        // Made on the first write and kept, being static, for the later ones.
        static QtPasteboard clipboard;
        PasteboardItem item;
        item.setData("text/plain", text);
        return AppClipboardWrites::shared().write(clipboard, item);
    })
{
}

OperationDescriptor CopyPathAction::descriptor() const
{
    return fileActionDescriptor({ "action.copy-path", "COPY PATH", "list.clipboard" });
}

std::string CopyPathAction::recipeSummary() const
{
    return actionsText("Copy paths · One path per line");
}

std::string CopyPathAction::pathsText(const std::vector<FileItem>& items)
{
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        // The line feed goes before every path but the first, so /a and /b are joined by one line
        // feed and a single item gives its bare path.
        if (index > 0)
            text += '\n';
        text += items[index].url.toLocalFile().toStdString();
    }
    return text;
}

JobResult CopyPathAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return emptySelectionResult(progress);
    std::string text = pathsText(request.items);
    bool written = callOnMainThread([&] { return m_writeText(text); });
    if (!written)
        throw FileActionError::failed(actionsText("Could not copy paths to the clipboard."));
    return handedOnResult(int(request.items.size()), text, progress);
}

TerminalAction::TerminalAction()
    : m_open([](const std::vector<QUrl>& folders) { DesktopTerminal::find().open(folders); })
{
}

OperationDescriptor TerminalAction::descriptor() const
{
    return fileActionDescriptor({ "action.terminal", "TERMINAL", "terminal" });
}

std::string TerminalAction::recipeSummary() const
{
    return actionsText("Open containing folders in Terminal");
}

std::vector<QUrl> TerminalAction::folders(const std::vector<FileItem>& items)
{
    std::vector<QUrl> folders;
    for (const FileItem& item : items) {
        QString path = item.url.toLocalFile();
        if (item.kind != FileKind::folder)
            path = QFileInfo(path).path();
        // Cleaning turns /d/ into /d. Without it the search below would take the two spellings for
        // different folders.
        QUrl folder = QUrl::fromLocalFile(QDir::cleanPath(path));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

JobResult TerminalAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return emptySelectionResult(progress);
    std::vector<QUrl> list = folders(request.items);
    callOnMainThread([&] { m_open(list); });
    return handedOnResult(int(request.items.size()), actionsText("Opened in Terminal"), progress);
}

FloatAction::FloatAction()
    : m_shelf([] { return FloatShelfAccess::shared(); })
{
}

OperationDescriptor FloatAction::descriptor() const
{
    return fileActionDescriptor({ "action.float", "FLOAT", "rectangle.on.rectangle" });
}

std::string FloatAction::recipeSummary() const
{
    return actionsText("Add selection to Float");
}

JobResult FloatAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return emptySelectionResult(progress);
    callOnMainThread([&] {
        // Looked up inside the main-thread call because FloatShelfAccess::shared asserts that
        // thread. The error for an absent shelf travels back to the waiting worker and leaves
        // perform there.
        FloatShelfAccess* shelf = m_shelf();
        if (!shelf)
            throw FileActionError::unavailable("Float");
        shelf->add(request.items);
        shelf->show();
    });
    return handedOnResult(int(request.items.size()), actionsText("Added to Float"), progress);
}

}
