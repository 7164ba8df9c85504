#pragma once

namespace kivo {

// The program: one running instance per session, which stays in the tray
// until asked to quit. A second start hands its arguments to the first and
// returns at once. Returns the process's exit status.
int runApplication(int argc, char** argv);

// The process-wide allocator settings the capture road relies on; the first
// call acts, before any large block is allocated.
void keepCaptureMemoryWarm();

}
