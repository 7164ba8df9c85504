#pragma once

#include <memory>
#include <string>

class QPDF;

namespace kivo {

// A PDF opened from its bytes with libqpdf, only when it needs no password:
// an encrypted file whose user password is empty opens (it is unlocked as
// opened); one that asks for a password, or that cannot be parsed, throws
// MetadataError::unreadable naming `fileName`. The bytes must outlive the
// document. qpdf's warnings about repaired files are kept quiet.
std::unique_ptr<QPDF> openUnlockedPdf(const std::string& bytes, const std::string& fileName);

}
