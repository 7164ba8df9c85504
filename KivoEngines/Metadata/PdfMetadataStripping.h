#pragma once

#include <string>

namespace kivo {

// A copy of a PDF without its document information (title, author, dates,
// producer...) and without the XMP packet of its catalogue, which repeats the
// same entries; every page and everything else is kept, an owner-only
// encryption included. Throws MetadataError::unreadable for a file that cannot
// be parsed or asks for a password, MetadataError::removalFailed when qpdf
// cannot write it.
std::string stripPdfMetadata(const std::string& bytes, const std::string& fileName);

}
