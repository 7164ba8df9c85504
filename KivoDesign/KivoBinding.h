#pragma once

#include <functional>
#include <utility>

namespace kivo {

// A two-way link to a value the caller owns. Controls read it each time they
// draw and write it on each change; they never keep a copy of their own.
template<typename T>
struct KivoBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // Binds to a variable that outlives the control.
    static KivoBinding to(T& variable)
    {
        return { [&variable] { return variable; }, [&variable](const T& value) { variable = value; } };
    }
};

}
