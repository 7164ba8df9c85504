#include "KivoVesk/VideoEdit/ConvertedPictureMemory.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace kivo {

namespace {

// Spare pictures kept: those a player has in flight (converted ahead, handed
// over, showing, and the window's own) come back in turn.
constexpr std::size_t convertedPictureSpares = 6;
// Rows start on this boundary, as the converter's vector stores like.
constexpr std::size_t convertedPictureAlign = 64;

}

struct ConvertedPictureMemory::Shelf {
    std::mutex mutex;
    std::size_t bytes = 0; // of each spare
    std::vector<void*> spares;
    std::uint64_t fresh = 0;

    ~Shelf()
    {
        for (void* spare : spares)
            std::free(spare);
    }

    // Takes a spare of `wanted` bytes, or none; spares of another size are freed.
    void* take(std::size_t wanted)
    {
        std::lock_guard lock(mutex);
        if (bytes != wanted) {
            for (void* spare : spares)
                std::free(spare);
            spares.clear();
            bytes = wanted;
        }
        if (spares.empty()) {
            ++fresh;
            return nullptr;
        }
        void* spare = spares.back();
        spares.pop_back();
        return spare;
    }

    void giveBack(void* memory, std::size_t size)
    {
        {
            std::lock_guard lock(mutex);
            if (size == bytes && spares.size() < convertedPictureSpares) {
                spares.push_back(memory);
                return;
            }
        }
        std::free(memory);
    }

    // What a picture's memory goes back to when the picture ends.
    struct Loan {
        std::shared_ptr<Shelf> shelf;
        void* memory = nullptr;
        std::size_t bytes = 0;
    };

    static void ended(void* info)
    {
        auto* loan = static_cast<Loan*>(info);
        loan->shelf->giveBack(loan->memory, loan->bytes);
        delete loan;
    }
};


ConvertedPictureMemory::ConvertedPictureMemory()
    : m_shelf(std::make_shared<Shelf>())
{
}

ConvertedPictureMemory::~ConvertedPictureMemory() = default;

QImage ConvertedPictureMemory::picture(const QSize& size)
{
    if (size.isEmpty())
        return QImage(size, QImage::Format_RGB32);
    const std::size_t stride = (static_cast<std::size_t>(size.width()) * 4 + convertedPictureAlign - 1) / convertedPictureAlign * convertedPictureAlign;
    const std::size_t bytes = stride * static_cast<std::size_t>(size.height());
    void* memory = m_shelf->take(bytes);
    if (!memory)
        memory = std::aligned_alloc(convertedPictureAlign, bytes);
    if (!memory)
        return QImage(size, QImage::Format_RGB32);
    auto* loan = new Shelf::Loan { m_shelf, memory, bytes };
    return QImage(static_cast<uchar*>(memory), size.width(), size.height(), static_cast<qsizetype>(stride), QImage::Format_RGB32,
        Shelf::ended, loan);
}

std::uint64_t ConvertedPictureMemory::freshPictures() const
{
    std::lock_guard lock(m_shelf->mutex);
    return m_shelf->fresh;
}

}
