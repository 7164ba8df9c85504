#pragma once

#include <QtGui/QImage>

#include <cstdint>
#include <memory>

namespace kivo {

// Memory for the RGB32 pictures a reader converts, used again: a picture's
// memory comes back here when its last copy ends (on whatever thread), and
// the next picture of the same size is converted into it. A player converts a
// picture every frame and lets the one before it go: without this, each
// picture may land on fresh memory, at one page fault for each 4 KB its
// converter writes. A few pictures' worth is kept; memory of another size (the
// view changed) is freed. Thread-safe; pictures may outlive it.
class ConvertedPictureMemory {
public:
    ConvertedPictureMemory();
    ~ConvertedPictureMemory();
    ConvertedPictureMemory(const ConvertedPictureMemory&) = delete;
    ConvertedPictureMemory& operator=(const ConvertedPictureMemory&) = delete;

    // An RGB32 picture of `size` whose pixels are not set yet.
    QImage picture(const QSize& size);
    // Pictures given fresh memory since the start, not memory used again (for tests).
    std::uint64_t freshPictures() const;

private:
    struct Shelf;
    std::shared_ptr<Shelf> m_shelf;
};

}
