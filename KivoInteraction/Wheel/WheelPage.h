#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo {

// One page of the wheel: at most eight entries, operations (by their index in
// the wheel's whole ordered list) and the entries that turn the page.
struct WheelPage {
    struct Entry {
        enum class Kind { operation, more, back };
        Kind kind = Kind::operation;
        int operationIndex = -1; // operations only

        static Entry operation(int index) { return { Kind::operation, index }; }
        static Entry more() { return { Kind::more, -1 }; }
        static Entry back() { return { Kind::back, -1 }; }
        bool isNavigation() const { return kind != Kind::operation; }
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    int pageIndex = 0;
    int pageCount = 1;

    // Up to eight operations fit one page; beyond that the first page holds 7
    // and "more", the middle ones 6 with "back" and "more", the last up to 7
    // with "back". The requested page is clamped.
    static WheelPage make(int operationCount, int page);
    // "2 / 3"; none for a single page.
    std::optional<std::string> pageLabel() const;

    bool operator==(const WheelPage&) const = default;
};

}
