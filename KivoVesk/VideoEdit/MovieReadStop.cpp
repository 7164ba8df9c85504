/*
 * Keeps a per-thread pointer to the innermost scope's token, which FFmpeg's interrupt callback and
 * the throwing check both consult.
 */
#include "KivoVesk/VideoEdit/MovieReadStop.h"

#include "Platform/CancelledError.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace kivo {

namespace {

thread_local const CancellationToken* movieReadStopToken = nullptr;

int movieReadStopAsked(void*)
{
    // Nonzero makes FFmpeg abort its blocking call.
    return MovieReadStop::requested() ? 1 : 0;
}

}

MovieReadStop::MovieReadStop(CancellationToken token)
    : m_token(std::move(token))
    , m_outer(movieReadStopToken)
{
    movieReadStopToken = &m_token;
}

MovieReadStop::~MovieReadStop()
{
    // Scopes must end in reverse order on their own thread, or the pointer outlives its token.
    movieReadStopToken = m_outer;
}

const AVIOInterruptCB& MovieReadStop::interrupt()
{
    static const AVIOInterruptCB callback { &movieReadStopAsked, nullptr };
    return callback;
}

bool MovieReadStop::requested()
{
    // Null outside a scope, where no read is stopped.
    return movieReadStopToken && movieReadStopToken->isCancelled();
}

void MovieReadStop::throwIfRequested()
{
    if (requested())
        throw CancelledError();
}

}
