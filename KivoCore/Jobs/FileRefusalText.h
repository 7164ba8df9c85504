#pragma once

#include <string>
#include <system_error>

namespace kivo {

// What the system's error says went wrong with a file or a folder, as the
// app's sentences tell it apart.
enum class FileRefusal { noSpace, missing, noPermission, exists, readOnly, nameTooLong, notAFolder, isAFolder, otherVolume, other };

// The refusal a system error stands for; `other` for one of another kind (a
// library's own code).
FileRefusal fileRefusalOf(std::error_code code);

// The app's words for refusals, in the interface language, in one place:
// whatever reports one says it the same way.
namespace FileRefusalText {

// A file of a job that could not be read or moved: names the file, and the
// folder where that is where the fault lies.
std::string aboutFile(FileRefusal refusal, const std::string& name, const std::string& folder);

// A file the user asked for that could not be written (FileWriteError): names
// it, and its folder where the fault lies there; a reason the app has no
// words of its own for is the system's.
std::string aboutWrite(std::error_code code, const std::string& name, const std::string& folder);

// A folder that takes no results, told before a job's work.
std::string aboutFolder(FileRefusal refusal, const std::string& folder);

// Why a copy or a move into the folder failed, as a clause ("the volume of
// “USB” is read only"); empty when the folder is not what the refusal is about.
std::string reasonAtFolder(FileRefusal refusal, const std::string& folder);

}

}
