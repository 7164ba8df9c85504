#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// Why a settings backup cannot be read or restored. Every failure the backup
// code finds itself, other than a wrong format or a newer version, is
// `corrupted` with a detail, and its message begins "This backup could not be
// restored. ".
class BackupError : public Error {
public:
    enum class Case { newerVersion, corrupted, notABackup };

    static BackupError newerVersion(std::int64_t version);
    static BackupError corrupted(const std::string& detail); // the detail in English; localized here
    static BackupError notABackup();

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }
    std::int64_t version() const { return m_version; }

private:
    BackupError(Case errorCase, std::string message, std::string detail = {}, std::int64_t version = 0)
        : Error(std::move(message)), m_case(errorCase), m_detail(std::move(detail)), m_version(version) { }
    Case m_case;
    std::string m_detail;
    std::int64_t m_version;
};

}
