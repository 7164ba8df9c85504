#pragma once

// The meeting of released peers, for every peer program of the workflow tests:
// with KIVO_PEER_MEETING_POINT (a folder) and KIVO_PEER_MEETING_COUNT set, a
// peer marks its arrival there and waits until that many have arrived, so they
// all act at once. False when it was left alone for 60 s.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

inline bool meetTheOtherPeers()
{
    const char* folder = std::getenv("KIVO_PEER_MEETING_POINT");
    const char* count = std::getenv("KIVO_PEER_MEETING_COUNT");
    if (!folder || !count)
        return true;
    const std::filesystem::path meetingPoint(folder);
    std::ofstream(meetingPoint / std::to_string(::getpid())).put('\n');
    const auto wanted = static_cast<std::ptrdiff_t>(std::stoi(count));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        auto entries = std::filesystem::directory_iterator(meetingPoint);
        if (std::distance(begin(entries), end(entries)) >= wanted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
