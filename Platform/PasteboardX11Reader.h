#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace kivo {

// Reads an X11 selection from its owner over a connection of its own, the way
// ICCCM describes: ConvertSelection to a window made for the one transfer, the
// property read in chunks, INCR transfers followed chunk by chunk. Unlike
// QClipboard, which takes in a whole offer before anyone can look at its size,
// it checks the size of each property before reading it and stops a transfer as
// soon as the total would pass the caller's limit; abandoning the window tells
// the owner the transfer is over.
//
// Conversions ask for the current time: an owner then answers for what it holds
// now, whichever client we last heard a timestamp from.
//
// Blocking; one call at a time. Never use it for a selection this process owns
// (nobody would answer while the caller waits).
class PasteboardX11Reader {
public:
    // Null when no X display can be opened.
    static std::unique_ptr<PasteboardX11Reader> connect();
    ~PasteboardX11Reader();
    PasteboardX11Reader(const PasteboardX11Reader&) = delete;
    PasteboardX11Reader& operator=(const PasteboardX11Reader&) = delete;

    // The owner's targets (atom names, in its order); empty when the selection
    // has no owner or the owner does not answer.
    std::vector<std::string> targets(std::string_view selection);

    // The bytes of one target, at most `maximumBytes` of them. Absent when the
    // owner refuses the target or there is no owner; PasteboardReadError tooLarge
    // when the content passes the limit, failed when the transfer breaks or
    // stalls for longer than `stallTimeout`.
    // `time` is the timestamp the conversion carries (0: the current time); a
    // drag source answers only for the timestamp at which its drag took the selection.
    std::optional<std::string> read(std::string_view selection, std::string_view target, std::int64_t maximumBytes,
        std::uint32_t time = 0);

    // How long one step of a transfer (the owner's answer, the next chunk) may take.
    std::chrono::milliseconds stallTimeout { 5000 };

private:
    explicit PasteboardX11Reader(xcb_connection_t* connection, std::uint32_t root);

    std::uint32_t atom(std::string_view name);
    std::string atomName(std::uint32_t atom);

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    std::map<std::string, std::uint32_t, std::less<>> m_atoms;
    std::map<std::uint32_t, std::string> m_names;
};

}
