#pragma once

#include "KivoActions/Upload/FilebinAction.h"
#include "KivoActions/Upload/FilebinClient.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

// The Filebin action's host in the program: one upload session per run, every
// selected file into one new bin (photos without their metadata when the
// options say so), progress as the session reports it, the job's cancellation
// cancelling every upload, and the bin's link on the clipboard once a file is
// there. The action calls it on the main thread; it waits there in a nested
// event loop so that the windows stay alive while the files go.
struct VeskFilebinUpload {
    using CopyLink = std::function<bool(const std::string&)>;

    struct Setup {
        std::function<FilebinClient()> client;
        std::vector<std::chrono::milliseconds> retryDelays;
        CopyLink copyLink;
    };
    // The service, three retries after 1, 2 and 4 s, the desktop clipboard.
    static Setup production();

    static FilebinAction::Upload upload(Setup setup);
    // The program keeps no Filebin setting: photo metadata stays.
    static FilebinAction::Options options() { return {}; }
};

}
