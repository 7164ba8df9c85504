/*
 * Builds the file actions' errors, each pairing a finished message with the parts behind it. Item
 * names go into the sentence through nameInSentence but stay unchanged in name(), and equality
 * compares the case and these parts, not the message.
 */
#include "KivoActions/FileActionError.h"

#include "KivoActions/ActionsText.h"
#include "Platform/NameInSentence.h"

namespace kivo {

FileActionError FileActionError::unavailable(const std::string& facility)
{
    return { Case::unavailable, actionsFormat("%@ is not available on this computer.", { facility }), facility, {} };
}

FileActionError FileActionError::failed(const std::string& message)
{
    // The message doubles as the name because operator== ignores message text; without it any two
    // failed errors would be equal.
    return { Case::failed, message, message, {} };
}

FileActionError FileActionError::copyFailed(const std::string& name, const std::string& reason)
{
    return { Case::copyFailed, actionsFormat("Could not copy \"%@\": %@", { nameInSentence(name), reason }), name, reason };
}

FileActionError FileActionError::originalKept(const std::string& name, const std::string& reason)
{
    return { Case::originalKept, actionsFormat("Copied \"%@\", original kept: %@", { nameInSentence(name), reason }), name, reason };
}

FileActionError FileActionError::destinationInsideSource(const std::string& name)
{
    return { Case::destinationInsideSource, actionsFormat("Cannot copy or move \"%@\" into itself.", { nameInSentence(name) }), name, {} };
}

}
