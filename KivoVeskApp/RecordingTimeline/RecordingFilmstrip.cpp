#include "KivoVeskApp/RecordingTimeline/RecordingFilmstrip.h"

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "Platform/CancellationToken.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QThread>

#include <algorithm>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace kivo {

namespace {

// Reading on within a key-frame interval is cheaper than seeking back to its key frame.
constexpr double filmstripReadOnLimit = 1.0;
// The thumbnails' workers' niceness: the playing picture's threads get about
// nine tenths of a busy processor beside them.
constexpr int filmstripNice = 10;

// The thumbnails yield the processor to the picture playing (a worker's
// thread and the decoder threads it starts take the lower priority): decoded
// beside it as the window opens, about 30 pictures of the movie for each
// tile, they stood the picture still at play start on a busy machine.
void filmstripYieldToPlayback()
{
    static thread_local bool yielded = false;
    if (!std::exchange(yielded, true))
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), filmstripNice);
}

}

struct RecordingFilmstrip::Load {
    CancellationToken token;
    std::filesystem::path file;
    int count = 1;
    std::map<int, QImage> result;
    int pendingWorkers = 0;
};

RecordingFilmstrip::RecordingFilmstrip(int workerCount)
    : m_cache(cacheCostLimit)
{
    const int workers = workerCount > 0 ? workerCount : std::clamp(QThread::idealThreadCount(), 1, 4);
    for (int i = 0; i < workers; ++i)
        m_workers.push_back(std::make_unique<SerialExecutor>("filmstrip-" + std::to_string(i)));
}

RecordingFilmstrip::~RecordingFilmstrip()
{
    cancel();
    // The executors finish their (now cancelled) jobs as they are destroyed.
}

void RecordingFilmstrip::cancel()
{
    if (m_load)
        m_load->token.cancel();
    m_load.reset();
}

void RecordingFilmstrip::hold()
{
    m_held = true;
}

void RecordingFilmstrip::release()
{
    MainThread::assertCurrent();
    m_held = false;
    if (auto held = std::exchange(m_heldRequest, std::nullopt))
        request(held->request, *held->edit);
}

void RecordingFilmstrip::request(const RecordingFilmstripRequest& request, const VideoEditList& edit)
{
    MainThread::assertCurrent();
    if (m_held) {
        m_heldRequest = HeldRequest { request, std::make_shared<const VideoEditList>(edit) };
        m_isLoadingThumbnails = true;
        return;
    }
    if (m_request && *m_request == request && (m_load || !m_isLoadingThumbnails))
        return;
    cancel();
    m_request = request;
    m_thumbnailLoadFailed = false;
    m_isLoadingThumbnails = true;

    auto load = std::make_shared<Load>();
    load->file = request.file;
    load->count = request.count;
    m_load = load;

    // Cache hits are taken here, on the main thread that owns the cache; only
    // the missing tiles go to the workers, in contiguous runs so each reader
    // moves forward through the file.
    std::vector<TileRequest> missing;
    for (int i = 0; i < request.count; ++i) {
        const MediaTime time = filmstripTime(i, request.count, edit);
        if (const QImage* cached = m_cache.object(filmstripCacheKey(request.file, time)))
            load->result[i] = *cached;
        else
            missing.push_back({ i, time });
    }
    if (missing.empty()) {
        finish(load);
        return;
    }
    const std::size_t workers = std::min(m_workers.size(), missing.size());
    load->pendingWorkers = static_cast<int>(workers);
    const MediaTime frame = edit.source().frameDuration;
    for (std::size_t w = 0; w < workers; ++w) {
        const std::size_t begin = missing.size() * w / workers;
        const std::size_t end = missing.size() * (w + 1) / workers;
        std::vector<TileRequest> chunk(missing.begin() + static_cast<std::ptrdiff_t>(begin), missing.begin() + static_cast<std::ptrdiff_t>(end));
        std::weak_ptr<Load> weak = load;
        const CancellationToken token = load->token;
        const std::filesystem::path file = request.file;
        m_workers[w]->post([this, weak, token, file, chunk = std::move(chunk), frame] {
            auto deliver = [this, weak, file, &chunk](int index, QImage image) {
                if (image.isNull())
                    return;
                MediaTime time;
                for (const TileRequest& tile : chunk)
                    if (tile.index == index)
                        time = tile.time;
                MainThread::post([this, weak, index, time, file, image = std::move(image)] {
                    auto load = weak.lock();
                    if (!load || load->token.isCancelled())
                        return;
                    m_cache.insert(filmstripCacheKey(file, time), new QImage(image), image.bytesPerLine() * image.height());
                    load->result[index] = image;
                });
            };
            filmstripYieldToPlayback();
            try {
                decodeThumbnails(file, chunk, frame, token, deliver);
            } catch (...) {
                // An unreadable file leaves its tiles on the plain background.
            }
            MainThread::post([this, weak] {
                auto load = weak.lock();
                if (!load || load->token.isCancelled())
                    return;
                if (--load->pendingWorkers == 0)
                    finish(load);
            });
        });
    }
}

void RecordingFilmstrip::finish(const std::shared_ptr<Load>& load)
{
    m_thumbnails = load->result;
    m_thumbnailLoadFailed = static_cast<int>(load->result.size()) < load->count;
    m_isLoadingThumbnails = false;
    if (m_load == load)
        m_load.reset();
    if (onChange)
        onChange();
}

QImage RecordingFilmstrip::tileImage(int index, int count, const std::filesystem::path& file, const VideoEditList& edit) const
{
    if (auto found = m_thumbnails.find(index); found != m_thumbnails.end())
        return found->second;
    if (const QImage* cached = m_cache.object(filmstripCacheKey(file, filmstripTime(index, count, edit))))
        return *cached;
    return {};
}

void RecordingFilmstrip::decodeThumbnails(const std::filesystem::path& file, const std::vector<TileRequest>& tiles, const MediaTime& frameDuration,
    const CancellationToken& token, const std::function<void(int index, QImage image)>& deliver)
{
    if (tiles.empty() || token.isCancelled())
        return;
    MovieFrameReader reader(file, MovieFrameReader::Kind::video);
    reader.setPictureLimit(QSize(thumbnailWidth, thumbnailHeight)); // converted straight to the tile's size
    const double frame = frameDuration.isNumeric() && frameDuration.seconds() > 0 ? frameDuration.seconds() : 1.0 / 30;
    // Whether the reader stands just after a picture it read, and that
    // picture's time: a later tile close enough is read on to, not sought.
    bool readOn = false;
    double position = 0;
    for (const TileRequest& tile : tiles) {
        if (token.isCancelled())
            return;
        const double target = tile.time.seconds();
        if (!readOn || target <= position || target - position > filmstripReadOnLimit)
            reader.seek(target, true); // the pictures nothing refers to, well before the time, are never a tile
        std::optional<MovieFrameReader::VideoFrame> picture;
        try {
            // Any picture within one frame of the time will do.
            picture = reader.nextVideoFrom(target, frame * 0.5);
        } catch (...) {
            picture.reset();
        }
        if (!picture || picture->time > target + frame) {
            readOn = false;
            deliver(tile.index, QImage());
            continue;
        }
        readOn = true;
        position = picture->time;
        deliver(tile.index, picture->image.scaled(thumbnailWidth, thumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

}
