#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// A failure of the Filebin service as the user reads it.
class FilebinError : public Error {
public:
    enum class Case { http, invalidFile, invalidResponse, randomGeneration, unavailable };

    static FilebinError http(int status) { return FilebinError(Case::http, status, {}); }
    static FilebinError invalidFile(std::string name) { return FilebinError(Case::invalidFile, 0, std::move(name)); }
    static FilebinError invalidResponse() { return FilebinError(Case::invalidResponse, 0, {}); }
    static FilebinError randomGeneration() { return FilebinError(Case::randomGeneration, 0, {}); }
    static FilebinError unavailable() { return FilebinError(Case::unavailable, 0, {}); }

    Case kind() const { return m_case; }
    int status() const { return m_status; }
    const std::string& fileName() const { return m_fileName; }
    std::string errorDescription() const;
    // The service refused the upload (a client error or its storage limit), or
    // it never left this machine: nothing was stored. Other failures (a lost
    // answer, a server error, an unreadable receipt) leave the outcome open.
    bool isDefiniteRefusal() const;

    friend bool operator==(const FilebinError& a, const FilebinError& b)
    {
        return a.m_case == b.m_case && a.m_status == b.m_status && a.m_fileName == b.m_fileName;
    }

private:
    FilebinError(Case kind, int status, std::string fileName);
    static std::string describe(Case kind, int status, const std::string& fileName);
    Case m_case;
    int m_status;
    std::string m_fileName;
};

}
