/*
 * Turns whatever exception ended an upload into one text for the user. The error is rethrown and
 * the first matching handler decides: known workflow and keychain cases get advice on what to do,
 * the upload's own two cases go through editorText, and other standard exceptions show their own
 * description. An exception of a foreign type gets the general failure text.
 */
#include "KivoVeskApp/EditorModel/VeskUploadError.h"

#include "KivoActions/Upload/KeychainError.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "workflow/WorkflowError.h"

namespace kivo {

namespace {

std::string uploadErrorText(const char* english)
{
    return editorText(english).toStdString();
}

constexpr std::int32_t uploadMissingEntitlementStatus = -34018;

}

// The message is stored in English; uploadErrorMessage passes it through editorText when it is
// shown.
VeskUploadError::VeskUploadError(Case kind)
    : Error(kind == Case::outcomeUnknown ? "Upload outcome unknown. Retry may create a duplicate upload."
                                         : "Upload failed. Retry or choose another destination.")
    , m_case(kind)
{
}

std::string uploadErrorMessage(std::exception_ptr error)
{
    // The pointer must hold an exception, since rethrowing a null one is undefined. The specific
    // handlers stand before std::exception, which would take any error derived from it.
    try {
        std::rethrow_exception(error);
    } catch (const WorkflowError& workflow) {
        if (workflow.kind() == WorkflowError::Case::containerUnavailable)
            return uploadErrorText("Shared container unavailable (containerUnavailable). Capture, editing and saving "
                                   "still work. Reinstall the signed app to enable uploads.");
        if (workflow.kind() == WorkflowError::Case::inputChanged)
            return uploadErrorText("The screenshot changed during upload. Retry with a new snapshot.");
        return workflow.what();
    } catch (const KeychainError& keychain) {
        if (keychain.status() == uploadMissingEntitlementStatus)
            return uploadErrorText("Shared upload credentials are unavailable in this build. Use a signed "
                                   "Release-Direct app with the shared Keychain entitlement.");
        return keychain.what();
    } catch (const VeskUploadError& upload) {
        return uploadErrorText(upload.what());
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return uploadErrorText("Upload failed. Retry or choose another destination.");
    }
}

}
