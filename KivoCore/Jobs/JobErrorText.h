#pragma once

#include <exception>
#include <string>

namespace kivo {

// What a failed item shows the user: for a file-system error a sentence that
// names the file (not its full path) and what went wrong, in the interface
// language; for any other error its own text. A file in the system's
// temporary folder (a work file with a made-up name) is named as the item
// the work was for, `itemName`, when one is given.
std::string jobErrorText(const std::exception& error, const std::string& itemName = {});

}
