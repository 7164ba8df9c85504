#pragma once

#include "Platform/ProcessLauncher.h"

#include <string>
#include <vector>

namespace kivo {

// One run of the system archiver as a child process: the program and an
// argument list, never a shell; standard input from the null device; the
// environment ours with COPYFILE_DISABLE=1 and LC_ALL=C, so that its texts
// are the untranslated ones the archive engines read. Standard output and
// error go to a descriptor given (a file, the null device) or, with -1, to a
// pipe whose non-blocking reading end this object owns.
//
// The process is always waited for: destroying the object while it runs asks
// it to terminate (SIGTERM) and reaps it.
class ArchiveToolProcess {
public:
    static constexpr const char* archiverPath = "/usr/bin/bsdtar";

    // Throws std::system_error with the launch's errno.
    ArchiveToolProcess(const std::string& program, const std::vector<std::string>& arguments, int standardOutput, int standardError);
    ~ArchiveToolProcess();
    ArchiveToolProcess(const ArchiveToolProcess&) = delete;
    ArchiveToolProcess& operator=(const ArchiveToolProcess&) = delete;

    // The reading ends of the piped outputs; -1 when not piped or closed.
    int outputPipe() const { return m_outputPipe; }
    int errorPipe() const { return m_errorPipe; }

    // Whether it still runs (reaps it when it has ended).
    bool isRunning();
    // The polite request to stop.
    void terminate();
    // Blocks until it has ended.
    ProcessEnd wait();
    // How it ended, once it has.
    const ProcessEnd& end() const { return m_end; }

private:
    void record(int status);
    int m_pid = -1;
    bool m_running = false;
    ProcessEnd m_end;
    int m_outputPipe = -1;
    int m_errorPipe = -1;
};

}
