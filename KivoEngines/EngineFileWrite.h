#pragma once

#include "Platform/CancelledError.h"

#include <exception>
#include <filesystem>
#include <string_view>

namespace kivo {

// Writes a whole file (created or truncated) and reports a failed write with
// its real cause: a full disk is std::errc::no_space_on_device, naming the
// file, so that the job's message can say so. A write that only fails when
// the file is closed (buffered data meeting a full disk) fails here too, where
// a stream or a library's stdio file would report success.
// Throws FileWriteError (a std::filesystem::filesystem_error), in the app's words.
void engineWriteFile(const std::filesystem::path& file, std::string_view bytes);

// For a converter program that failed to write `file` and says no more than
// that: when the volume it was writing to has no room left, that is the cause
// the user can act on, and this throws FileWriteError saying so; else nothing.
void engineThrowIfNoRoom(const std::filesystem::path& file);

// Runs `encode`, which writes `file`: a cancel and a disk's refusal (a
// filesystem_error, FileWriteError included) pass as they are; any other
// failure is the disk's when its volume is full, else `encodeFailed()`.
template <class Encode, class EncodeFailed>
void engineEncodeFile(const std::filesystem::path& file, Encode&& encode, EncodeFailed&& encodeFailed)
{
    try {
        encode();
    } catch (const CancelledError&) {
        throw;
    } catch (const std::filesystem::filesystem_error&) {
        throw;
    } catch (const std::exception&) {
        engineThrowIfNoRoom(file);
        throw encodeFailed();
    }
}

}
