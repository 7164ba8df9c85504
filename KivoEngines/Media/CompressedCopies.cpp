/*
 * Collects the outcome of a compression run, item by item, and turns it into one JobResult.
 */
#include "KivoEngines/Media/CompressedCopies.h"

#include "KivoCore/FileKind.h"
#include "KivoEngines/EngineText.h"
#include "Platform/NameInSentence.h"

namespace kivo {

void CompressedCopies::keep(QUrl placed)
{
    m_outputs.push_back(std::move(placed));
}

void CompressedCopies::noteAlreadyOptimized(const QUrl& source)
{
    const std::string note = engineText("Already optimized: %@", { nameInSentence(lastPathComponent(source).toStdString()) });
    // Notes are joined by line breaks with none at the end; with no notes the message stays unset.
    m_message = m_message ? *m_message + "\n" + note : note;
}

JobResult CompressedCopies::result(std::size_t total) &&
{
    // Moves the members out, so call this once, after the last item.
    JobResult::Fields fields;
    fields.outputs = std::move(m_outputs);
    fields.total = static_cast<int>(total);
    fields.message = std::move(m_message);
    return JobResult::make(std::move(fields));
}

}
