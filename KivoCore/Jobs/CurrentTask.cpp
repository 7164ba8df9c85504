/*
 * Keeps one optional token per thread, which a Binding replaces for its scope and the static
 * queries read.
 */
#include "KivoCore/Jobs/CurrentTask.h"

#include "Platform/CancelledError.h"

namespace kivo {

namespace {
thread_local std::optional<CancellationToken> boundTaskToken;
}

std::optional<CancellationToken> CurrentTask::token()
{
    return boundTaskToken;
}

bool CurrentTask::isCancelled()
{
    return boundTaskToken && boundTaskToken->isCancelled();
}

void CurrentTask::checkCancellation()
{
    if (isCancelled())
        throw CancelledError();
}

CurrentTask::Binding::Binding(std::optional<CancellationToken> token)
    : m_previous(boundTaskToken)
{
    boundTaskToken = std::move(token);
}

CurrentTask::Binding::~Binding()
{
    // Nested bindings must end in reverse order, on the thread that made them, to restore the
    // right token.
    boundTaskToken = std::move(m_previous);
}

}
