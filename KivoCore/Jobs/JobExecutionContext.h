#pragma once

#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace kivo {

// Interactive UI was asked for inside a job that may not show any.
class InteractionNotAllowedError : public Error {
public:
    InteractionNotAllowedError();
};

// What the job center binds to a running job's thread: whether the job may ask
// the user anything, and how it gives its execution slot back while it waits
// for the user (`release`) and takes one again afterwards (`acquire`, which may
// throw). Copies share the two functions.
class JobExecutionContext {
public:
    enum class InteractionPolicy { interactive, nonInteractive };

    JobExecutionContext(InteractionPolicy policy, std::function<void()> release, std::function<void()> acquire)
        : m_policy(policy)
        , m_release(std::make_shared<std::function<void()>>(std::move(release)))
        , m_acquire(std::make_shared<std::function<void()>>(std::move(acquire)))
    {
    }

    InteractionPolicy interactionPolicy() const { return m_policy; }
    void release() const { (*m_release)(); }
    void acquire() const { (*m_acquire)(); }

    // The context bound to this thread's job, if any.
    static std::optional<JobExecutionContext> current();

    // Binds a context (or none) for the scope; the previous one returns after.
    class Binding;

    // The gate every chooser, picker and prompt inside a job passes through.
    // Outside a job the body just runs; in a non-interactive job it is refused
    // with InteractionNotAllowedError; in an interactive job the slot is given
    // back while the body runs (with no context bound, so a nested gate runs
    // its body directly) and taken again only after a body that succeeded in a
    // job that is not cancelled. Cancellation throws CancelledError.
    template<class Body>
    static auto withUserInteraction(Body&& body) -> std::invoke_result_t<Body>;

private:
    InteractionPolicy m_policy;
    std::shared_ptr<std::function<void()>> m_release;
    std::shared_ptr<std::function<void()>> m_acquire;
};

class JobExecutionContext::Binding {
public:
    explicit Binding(std::optional<JobExecutionContext> context);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    std::optional<JobExecutionContext> m_previous;
};

template<class Body>
auto JobExecutionContext::withUserInteraction(Body&& body) -> std::invoke_result_t<Body>
{
    CurrentTask::checkCancellation();
    std::optional<JobExecutionContext> context = current();
    if (!context) {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            body();
            CurrentTask::checkCancellation();
            return;
        } else {
            auto value = body();
            CurrentTask::checkCancellation();
            return value;
        }
    }
    if (context->interactionPolicy() == InteractionPolicy::nonInteractive)
        throw InteractionNotAllowedError();
    context->release();
    auto afterBody = [&] {
        CurrentTask::checkCancellation();
        context->acquire();
        CurrentTask::checkCancellation();
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        {
            Binding none(std::nullopt);
            body();
        }
        afterBody();
    } else {
        std::optional<std::invoke_result_t<Body>> value;
        {
            Binding none(std::nullopt);
            value.emplace(body());
        }
        afterBody();
        return std::move(*value);
    }
}

}
