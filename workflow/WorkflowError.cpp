/*
 * Builds the text of a WorkflowError: an sqlite failure puts its code and message into it, and the
 * other cases give just their name from workflowErrorName.
 */
#include "workflow/WorkflowError.h"

namespace kivo {

const char* workflowErrorName(WorkflowError::Case kind)
{
    // There is no default label, so a compiler can warn when a new Case has no name here; a value
    // outside the enum ends at "unknown".
    switch (kind) {
    case WorkflowError::Case::sqlite: return "sqlite";
    case WorkflowError::Case::containerUnavailable: return "containerUnavailable";
    case WorkflowError::Case::schemaTooNew: return "schemaTooNew";
    case WorkflowError::Case::database: return "database";
    case WorkflowError::Case::leaseLost: return "leaseLost";
    case WorkflowError::Case::staleRevision: return "staleRevision";
    case WorkflowError::Case::expired: return "expired";
    case WorkflowError::Case::wrongTarget: return "wrongTarget";
    case WorkflowError::Case::nonceMismatch: return "nonceMismatch";
    case WorkflowError::Case::unsupportedVersion: return "unsupportedVersion";
    case WorkflowError::Case::alreadyConsumed: return "alreadyConsumed";
    case WorkflowError::Case::invalidEnvelope: return "invalidEnvelope";
    case WorkflowError::Case::inputChanged: return "inputChanged";
    }
    return "unknown";
}

WorkflowError::WorkflowError(Case kind)
    : WorkflowError(kind, 0, {})
{
}

// The base class is initialised before the members, so the text reads message while it is still
// whole and m_message takes it afterwards. For leaseLost the text is "workflow leaseLost".
WorkflowError::WorkflowError(Case kind, std::int32_t code, std::string message)
    : Error(kind == Case::sqlite ? "workflow sqlite " + std::to_string(code) + ": " + message
                                 : std::string("workflow ") + workflowErrorName(kind))
    , m_case(kind)
    , m_code(code)
    , m_message(std::move(message))
{
}

WorkflowError WorkflowError::sqlite(std::int32_t code, std::string message)
{
    return WorkflowError(Case::sqlite, code, std::move(message));
}

}
