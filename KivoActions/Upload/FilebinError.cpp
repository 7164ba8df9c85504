/*
 * Words each failure for the user and decides whether a failed upload surely stored nothing. One
 * function picks the sentence from the case, the HTTP status and the file name. The constructor
 * calls it to fill the base error, and errorDescription() calls it again from the stored fields,
 * so both give a text for the same failure.
 */
#include "KivoActions/Upload/FilebinError.h"

#include "KivoActions/ActionsText.h"
#include "Platform/NameInSentence.h"

namespace kivo {

// The base is initialised before the members, so the text is built from fileName while it still
// holds its value; only afterwards is the name moved into m_fileName.
FilebinError::FilebinError(Case kind, int status, std::string fileName)
    : Error(describe(kind, status, fileName))
    , m_case(kind)
    , m_status(status)
    , m_fileName(std::move(fileName))
{
}

std::string FilebinError::errorDescription() const
{
    return describe(m_case, m_status, m_fileName);
}

bool FilebinError::isDefiniteRefusal() const
{
    switch (m_case) {
    case Case::http:
        // Among the server statuses only 507 counts as a refusal: 404 and 429 give true, 503 gives
        // false because the file may have been stored before the error.
        return (m_status >= 400 && m_status < 500) || m_status == 507;
    case Case::invalidFile:
    case Case::randomGeneration:
        return true;
    case Case::invalidResponse:
    case Case::unavailable:
        return false;
    }
    return false;
}

std::string FilebinError::describe(Case kind, int status, const std::string& fileName)
{
    switch (kind) {
    case Case::http:
        switch (status) {
        case 400:
            return actionsText("Filebin rejected the filename or checksum. Try uploading the file again.");
        case 403:
            return actionsText("Filebin blocked this file type or content. Choose a different file.");
        case 405:
            return actionsText("This Filebin bin is locked, expired, or deleted. Start a new upload.");
        case 411:
            return actionsText("Filebin could not read the file length. Check the file and try again.");
        case 429:
            return actionsText("Filebin is rate limiting uploads. Please try again later.");
        case 507:
            return actionsText("Filebin has reached its storage limit. Please try again later.");
        default:
            // Statuses without a sentence of their own, such as 404 or 500, show their number
            // here.
            return actionsFormat("Filebin returned HTTP %@. Please try again later.", { std::to_string(status) });
        }
    case Case::invalidFile:
        return actionsFormat("Filebin cannot read a regular file named \"%@\".", { nameInSentence(fileName) });
    case Case::invalidResponse:
        return actionsText("Filebin returned an unexpected response. The upload could not be confirmed.");
    case Case::randomGeneration:
        return actionsText("A secure Filebin link could not be generated. Please try again.");
    case Case::unavailable:
        return actionsText("Filebin is not connected. Please reopen Kivo.");
    }
    return {};
}

}
