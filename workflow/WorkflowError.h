#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// The one error of the shared workflow store and hand-off. It carries no text for
// users: the outputs layer maps the case to what it shows.
class WorkflowError : public Error {
public:
    enum class Case {
        sqlite,
        containerUnavailable,
        schemaTooNew,
        database,
        leaseLost,
        staleRevision,
        expired,
        wrongTarget,
        nonceMismatch,
        unsupportedVersion,
        alreadyConsumed,
        invalidEnvelope,
        inputChanged,
    };

    explicit WorkflowError(Case kind);
    static WorkflowError sqlite(std::int32_t code, std::string message);

    Case kind() const { return m_case; }
    std::int32_t code() const { return m_code; }
    const std::string& sqliteMessage() const { return m_message; }

    friend bool operator==(const WorkflowError& a, const WorkflowError& b)
    {
        return a.m_case == b.m_case && (a.m_case != Case::sqlite || (a.m_code == b.m_code && a.m_message == b.m_message));
    }

private:
    WorkflowError(Case kind, std::int32_t code, std::string message);
    Case m_case;
    std::int32_t m_code = 0;
    std::string m_message;
};

const char* workflowErrorName(WorkflowError::Case kind);

// Thrown where a waiting or running workflow task notices that it was cancelled.
class WorkflowCancelled : public Error {
public:
    WorkflowCancelled() : Error("cancelled") { }
};

}
