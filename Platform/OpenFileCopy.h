#pragma once

#include <sys/types.h>

namespace kivo {

// Copies an open file's bytes into another open file, gives it `mode` and
// flushes it to disk. Returns 0 or the errno of the step that failed, where
// std::filesystem::copy_file says "input/output error" for a full disk.
int copyOpenFile(int source, int destination, mode_t mode);

}
