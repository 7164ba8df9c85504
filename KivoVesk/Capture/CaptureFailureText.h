#pragma once

#include <string>

namespace kivo {

// A capture failure's English message (an error's what()) in the language of
// the app. A message that is a key of the module's table reads as its entry;
// one that wraps another ("Screen stream: the screen is no longer shared")
// reads as the entry of its first part ("Screen stream: %@") around the rest,
// which is read the same way. Words that are not ours (the desktop's answer on
// the bus, the system's reason) stay as they came.
std::string captureFailureText(const std::string& englishMessage);

}
