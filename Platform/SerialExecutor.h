#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kivo {

// A serialised object: runs the jobs posted to it one at a time, first in first
// out, on a worker thread of its own. Results go back to the main thread through
// MainThread::post, typically guarded by a Generation ticket.
class SerialExecutor {
public:
    explicit SerialExecutor(std::string name);
    // Finishes the queued jobs, then stops the worker.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // A job that throws is logged and the worker goes on with the next one.
    void post(std::function<void()> job);

    // Runs job on the worker, then completion(result) on the main thread. When
    // the job throws, the failure is logged and completion is not called: a job
    // whose caller must hear of failure returns it in Result.
    template<class Result>
    void run(std::function<Result()> job, std::function<void(Result)> completion);

    // Blocks until every job posted so far has finished. Never call it on the
    // main thread in product code; tests use it to wait for the worker.
    void waitUntilIdle();

    bool isCurrent() const;
    const std::string& name() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}

#include "Platform/MainThread.h"

template<class Result>
void kivo::SerialExecutor::run(std::function<Result()> job, std::function<void(Result)> completion)
{
    post([job = std::move(job), completion = std::move(completion)]() mutable {
        auto result = std::make_shared<Result>(job());
        MainThread::post([completion = std::move(completion), result]() mutable { completion(std::move(*result)); });
    });
}
