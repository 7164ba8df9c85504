#pragma once

namespace kivo {

// The program: one running instance per session, which stays in the tray
// until asked to quit. A second start hands its arguments to the first and
// returns at once. Returns the process's exit status.
int runApplication(int argc, char** argv);

// The application's name, version (the project's), organization and desktop
// entry, as the program states them once its application object exists.
void applyApplicationIdentity();

// The process-wide allocator settings the capture road relies on; the first
// call acts, before any large block is allocated.
void keepCaptureMemoryWarm();

}
