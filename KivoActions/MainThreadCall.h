#pragma once

#include "Platform/MainThread.h"

#include <exception>
#include <future>
#include <type_traits>

namespace kivo {

// Runs `work` on the main thread and waits for its value or error: how an
// action running on a job's worker touches the clipboard, windows or the
// shelf. On the main thread itself the work simply runs.
template<class Work>
auto callOnMainThread(Work&& work) -> std::invoke_result_t<Work>
{
    using Value = std::invoke_result_t<Work>;
    if (MainThread::isCurrent())
        return work();
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> answer = promise->get_future();
    MainThread::post([promise, work = std::forward<Work>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Value>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return answer.get();
}

}
