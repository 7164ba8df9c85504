/*
 * Keeps one optional context per thread and lets a scope swap another in and put the earlier one
 * back, so nested bindings unwind in order.
 */
#include "KivoCore/Jobs/JobExecutionContext.h"

#include "KivoCore/KivoCoreStrings.h"

namespace kivo {

namespace {
thread_local std::optional<JobExecutionContext> boundJobContext;
}

InteractionNotAllowedError::InteractionNotAllowedError()
    : Error(coreLocalized("This invocation cannot show interactive UI."))
{
}

std::optional<JobExecutionContext> JobExecutionContext::current()
{
    return boundJobContext;
}

// The initialiser copies the old context before the body overwrites it.
JobExecutionContext::Binding::Binding(std::optional<JobExecutionContext> context)
    : m_previous(boundJobContext)
{
    boundJobContext = std::move(context);
}

JobExecutionContext::Binding::~Binding()
{
    boundJobContext = std::move(m_previous);
}

}
