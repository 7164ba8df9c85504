#pragma once

#include "KivoEngines/EngineChildProcess.h"

#include <string>
#include <vector>

namespace kivo {

// One run of the system archiver (or its decompressor) as a child process,
// started as every engine child is, with COPYFILE_DISABLE=1 and LC_ALL=C.UTF-8
// set: its texts are the untranslated ones the archive engines read, and names
// are UTF-8 both ways (a zip that marks its names UTF-8 can be unpacked, a zip
// it makes marks them so, and a tar it makes needs no hdrcharset=BINARY).
// C.UTF-8 is built into the C library, so it exists wherever the tool runs.
// Standard output and error go to a descriptor given or, with -1, to a pipe.
class ArchiveToolProcess : public EngineChildProcess {
public:
    static constexpr const char* archiverPath = "/usr/bin/bsdtar";

    // Throws std::system_error with the launch's errno.
    ArchiveToolProcess(const std::string& program, const std::vector<std::string>& arguments, int standardOutput, int standardError)
        : EngineChildProcess({ program, arguments, {}, { { "COPYFILE_DISABLE", "1" }, { "LC_ALL", "C.UTF-8" } }, standardOutput, standardError })
    {
    }
};

}
