#pragma once

#include "KivoCore/Jobs/JobResult.h"

#include <QtCore/QUrl>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What audio and video compression give back: the copies that came out
// smaller than their sources, and a line "Already optimized: <name>" in the
// message for each source that no copy could beat.
class CompressedCopies {
public:
    void keep(QUrl placed);
    void noteAlreadyOptimized(const QUrl& source);
    JobResult result(std::size_t total) &&;

private:
    std::vector<QUrl> m_outputs;
    std::optional<std::string> m_message;
};

}
