#pragma once

#include "Platform/Error.h"

namespace kivo {

// How an upload step ended when it did not succeed: its outcome is unknown
// (the file may be stored), or it failed for a reason the store did not keep.
class VeskUploadError : public Error {
public:
    enum class Case { outcomeUnknown, failed };
    static VeskUploadError outcomeUnknown() { return VeskUploadError(Case::outcomeUnknown); }
    static VeskUploadError failed() { return VeskUploadError(Case::failed); }
    Case kind() const { return m_case; }
    friend bool operator==(const VeskUploadError& a, const VeskUploadError& b) { return a.m_case == b.m_case; }

private:
    explicit VeskUploadError(Case kind);
    Case m_case;
};

// The user's text for any error of an upload, in the order the checks run:
// the shared container, the keychain's missing entitlement, a changed input,
// the two upload cases, then the error's own description.
std::string uploadErrorMessage(std::exception_ptr error);

}
