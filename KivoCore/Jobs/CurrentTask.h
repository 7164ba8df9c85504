#pragma once

#include "Platform/CancellationToken.h"

#include <optional>

namespace kivo {

// The cancellation flag of the job running on this thread. A job's worker binds
// its token for the job's duration; code inside the job (the runner, the
// interaction gate, operations) asks here instead of taking a token along.
// Work that a job hands to another thread binds the same token there.
class CurrentTask {
public:
    static std::optional<CancellationToken> token();
    static bool isCancelled();
    // Throws CancelledError when the bound token is set; nothing bound, nothing thrown.
    static void checkCancellation();

    class Binding {
    public:
        explicit Binding(std::optional<CancellationToken> token);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::optional<CancellationToken> m_previous;
    };
};

}
