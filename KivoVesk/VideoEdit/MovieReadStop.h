#pragma once

#include "Platform/CancellationToken.h"

struct AVIOInterruptCB;

namespace kivo {

// Lets the read of a movie on this thread be stopped from another: a review
// window closed while its movie is read (a joined MPEG-TS of gigabytes is
// read whole, an hour of fragmented MP4 has each fragment's index read) has
// the read end within a few disk reads, its file closed, where it held a
// core, the disk and the file until the read had gone through the movie.
//
// While a scope lives, every file and container the read opens (the
// container and its further readings of the same file, for pieces and cuts)
// asks the token before each read from the disk: FFmpeg's open, stream probe
// and packet reads then fail at once, and our own walks over the file end
// with them. The read then throws CancelledError, and keeps nothing it learnt
// for later reads. The token is reached through the thread, not the
// container: a container handed on to the player reads on, on its own thread,
// after the scope has ended.
class MovieReadStop {
public:
    explicit MovieReadStop(CancellationToken token);
    ~MovieReadStop();
    MovieReadStop(const MovieReadStop&) = delete;
    MovieReadStop& operator=(const MovieReadStop&) = delete;

    // What every file and container of a movie read is opened with.
    static const AVIOInterruptCB& interrupt();
    // Whether the read on this thread has been asked to stop.
    static bool requested();
    // Throws CancelledError when it has.
    static void throwIfRequested();

private:
    CancellationToken m_token;
    const CancellationToken* m_outer;
};

}
