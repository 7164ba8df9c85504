#pragma once

#include "Platform/Error.h"

#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// A name for an output could not be made: a tag or extension that would leave
// the output folder, or no free name within the search's bound.
class OutputNamingError : public Error {
public:
    using Error::Error;
};

// Names outputs "<base>[ (<tag>)][ <n>][.<ext>]" in the output folder: the
// source's name without its extension (".tar.gz", ".tar.xz" and ".tar.bz2"
// count as one), the tag in parentheses, a counter from 2 when the plain name
// is taken, and the new or kept extension. A name longer than a file name may
// be (255 bytes) keeps its tag, counter and extension: the base is shortened,
// by whole characters.
class OutputNamer {
public:
    struct Naming {
        std::optional<std::string> newExtension {}; // without the dot; none keeps the source's
        std::optional<std::string> suffix {};       // the tag; an empty one still adds " ()"
        std::optional<QUrl> folder {};              // none means beside the source
    };
    using ExistsTest = std::function<bool(const QUrl&)>;

    // The first free name; the default test takes any item at the path as taken.
    // Throws OutputNamingError for a tag or extension holding "/" or a NUL
    // character, for a tag and extension that alone fill a file name, and when
    // no counter up to maximumCounter gives a free name.
    static QUrl destination(const QUrl& source, const Naming& naming, const ExistsTest& exists = {});

    // The source's name split into base and extension by the rule above.
    struct SplitName {
        std::string base;
        std::string extension;
    };
    static SplitName splitName(const std::string& fileName);

    static constexpr int maximumCounter = 10000;
};

// Moves a finished output from its temporary place into the output folder
// under a free name, never replacing anything: a name taken between the search
// and the move is searched again, up to 1,000 moves in all.
class OutputPlacer {
public:
    // Returns where the output now lies. Throws the move's
    // std::filesystem::filesystem_error unchanged (EEXIST after the thousandth
    // taken name) or OutputNamingError; the produced file then stays where it was.
    using MoveFunction = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
    static QUrl place(const QUrl& produced, const QUrl& source, const OutputNamer::Naming& naming, const MoveFunction& move = {});

    static constexpr int maximumMoves = 1000;
};

}
