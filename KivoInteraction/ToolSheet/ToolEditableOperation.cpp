/*
 * Supplies the default cancel label, the error for an operation without an editor, and the holder
 * that opens access to an editor's files and ends it on destruction.
 */
#include "KivoInteraction/ToolSheet/ToolEditableOperation.h"

#include "KivoInteraction/InteractionStrings.h"

namespace kivo {

std::string ToolEditableOperation::toolCancelLabel() const
{
    return interactionLocalized("Cancel");
}

ToolSheetError ToolSheetError::missingEditor(const std::string& title)
{
    // The title goes in twice: within the localized message and by itself for operationTitle().
    return ToolSheetError(interactionLocalizedFormat("No options editor is registered for %@.", { title }), title);
}

EditorSecurityScopes::EditorSecurityScopes(const std::vector<FileItem>& items, const std::function<bool(const QUrl&)>& start,
    std::function<void(const QUrl&)> stop)
    : m_stop(std::move(stop))
{
    for (const FileItem& item : items) {
        if (start(item.url))
            m_urls.push_back(item.url);
    }
}

EditorSecurityScopes::~EditorSecurityScopes()
{
    for (const QUrl& url : m_urls)
        m_stop(url);
}

}
