#pragma once

#include "KivoVeskApp/RecordingTimeline/RecordingFilmstripRequest.h"

#include <QtCore/QCache>
#include <QtGui/QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class CancellationToken;
class SerialExecutor;
class VideoEditList;

// The filmstrip thumbnails of one review window: loads them on workers (each
// with its own movie reader, the pictures scaled there), keeps them in the
// window's cache and tells its view when a load completes. Main thread only,
// except for the decoding itself.
class RecordingFilmstrip {
public:
    static constexpr int thumbnailWidth = 256;
    static constexpr int thumbnailHeight = 144;
    static constexpr qsizetype cacheCostLimit = 32 * 1024 * 1024;

    // Decoders running side by side; 0 picks from the machine's cores.
    explicit RecordingFilmstrip(int workerCount = 0);
    ~RecordingFilmstrip();
    RecordingFilmstrip(const RecordingFilmstrip&) = delete;
    RecordingFilmstrip& operator=(const RecordingFilmstrip&) = delete;

    // Starts a load when the request differs from the last one, cancelling the
    // running load; the shown thumbnails stay until the new ones arrive.
    void request(const RecordingFilmstripRequest& request, const VideoEditList& edit);
    // Cancels the running load (its partial result is dropped; what it cached stays).
    void cancel();
    // Keeps loads back until release(): the latest request made meanwhile waits
    // (the strip shows itself loading) and starts then. A window holds its
    // strip until the first frame of its movie shows, which would otherwise
    // share the cores with the thumbnails' decoding.
    void hold();
    void release();

    const std::map<int, QImage>& thumbnails() const { return m_thumbnails; }
    bool thumbnailLoadFailed() const { return m_thumbnailLoadFailed; }
    bool isLoadingThumbnails() const { return m_isLoadingThumbnails; }
    const std::optional<RecordingFilmstripRequest>& currentRequest() const { return m_request; }

    // What tile `index` of `count` shows: the loaded thumbnail of that index,
    // else the cached image of its own time; a null image when neither exists.
    QImage tileImage(int index, int count, const std::filesystem::path& file, const VideoEditList& edit) const;
    bool hasCached(const QString& key) const { return m_cache.contains(key); }

    // Called on the main thread after a load completes.
    std::function<void()> onChange;

    struct TileRequest {
        int index = 0;
        MediaTime time;
    };
    // Decodes the tiles in order with one reader, each the picture nearest its
    // time within one frame, scaled to fit 256 × 144. `deliver` gets each tile
    // (a null image for one that failed); stops early once the token is cancelled.
    static void decodeThumbnails(const std::filesystem::path& file, const std::vector<TileRequest>& tiles, const MediaTime& frameDuration,
        const CancellationToken& token, const std::function<void(int index, QImage image)>& deliver);

private:
    struct Load;
    void finish(const std::shared_ptr<Load>& load);

    std::vector<std::unique_ptr<SerialExecutor>> m_workers;
    QCache<QString, QImage> m_cache;
    struct HeldRequest {
        RecordingFilmstripRequest request;
        std::shared_ptr<const VideoEditList> edit;
    };
    bool m_held = false;
    std::optional<HeldRequest> m_heldRequest;
    std::optional<RecordingFilmstripRequest> m_request;
    std::shared_ptr<Load> m_load;
    std::map<int, QImage> m_thumbnails;
    bool m_thumbnailLoadFailed = false;
    bool m_isLoadingThumbnails = false;
};

}
