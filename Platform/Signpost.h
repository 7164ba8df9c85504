#pragma once

#include "Platform/Log.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// Marks intervals (begin and end) and moments of work in the log, for tracing
// where time goes, with a subsystem and a category as Logger has them. Off by
// default: KIVO_SIGNPOSTS names the categories to record ("Wheel,Other", or
// "*" for all) and a disabled log costs one atomic load per mark. A record is
// one line through the category's Logger:
//   subsystem[category] debug: signpost begin "name" id=7 t=1234.567ms
// with the steady clock's time, so an interval's two lines give its length.
class SignpostLog {
public:
    using ID = std::uint64_t;

    SignpostLog(std::string subsystem, std::string category);

    bool isEnabled() const;
    // A new identifier, unique in the process, for one interval.
    static ID makeID();

    void beginInterval(std::string_view name, ID id) const;
    void endInterval(std::string_view name, ID id) const;
    void event(std::string_view name, ID id) const;

    // Which categories record, as KIVO_SIGNPOSTS gives them (read once at
    // the first mark); a later call replaces the list for every log.
    static void setEnabledCategories(std::string_view list);

private:
    void write(std::string_view kind, std::string_view name, ID id) const;

    Logger m_logger;
    // The generation of the category list this log last looked at, and its answer.
    mutable std::atomic<std::uint64_t> m_seenGeneration { 0 };
    mutable std::atomic<bool> m_enabled { false };
};

}
