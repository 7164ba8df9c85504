#pragma once

#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "Platform/SerialExecutor.h"

#include <exception>
#include <functional>
#include <optional>

namespace kivo {

// Runs a blocking job (a capture, a window list, a device probe) on the
// executor and answers on the main thread with its value or the error it threw.
template <class T>
void runWorkerJob(SerialExecutor& executor, std::function<T()> job, VeskAsync<T> done)
{
    struct Answer {
        std::optional<T> value;
        std::exception_ptr error;
    };
    executor.run<Answer>(
        [job = std::move(job)] {
            Answer answer;
            try {
                answer.value = job();
            } catch (...) {
                answer.error = std::current_exception();
            }
            return answer;
        },
        [done = std::move(done)](Answer answer) { done(std::move(answer.value), answer.error); });
}

}
