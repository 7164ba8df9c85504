#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace kivo::recordingtest {

// The bytes a thread of this process has had from read() (its rchar, from
// the disk or the page cache alike): how far a movie's read went through its
// file. `task` is "thread-self", or "self/task/<id>" for another thread.
inline std::int64_t threadBytesRead(const std::string& task = "thread-self")
{
    std::ifstream io("/proc/" + task + "/io");
    std::string key;
    std::int64_t value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

}
