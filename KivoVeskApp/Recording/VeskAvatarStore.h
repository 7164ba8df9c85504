#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "Platform/Error.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo {

class Defaults;

// A picture that cannot serve as the avatar (unreadable, empty, not an image).
class VeskAvatarError : public Error {
public:
    static constexpr const char* invalidImageMessage = "The selected image could not be used as an avatar.";
    VeskAvatarError();
};

// The avatar picture as a frame source: the same image for every frame.
class VeskImageAvatarSource final : public CameraFrameSource {
public:
    // Throws VeskAvatarError for an empty picture.
    explicit VeskImageAvatarSource(QImage picture);
    std::optional<QImage> currentFrame() override { return m_picture; }
    const QImage& picture() const { return m_picture; }

private:
    QImage m_picture;
};

// The one frame source the bubble and the recorder read: the camera's frames
// or the picture, switched under a lock. A read takes the current source under
// the lock and asks it for its frame after releasing it.
class VeskAvatarFrames final : public CameraFrameSource {
public:
    explicit VeskAvatarFrames(std::shared_ptr<CameraFrameSource> source);
    std::optional<QImage> currentFrame() override;
    void setSource(std::shared_ptr<CameraFrameSource> source);
    std::shared_ptr<CameraFrameSource> source();

private:
    std::mutex m_mutex;
    std::shared_ptr<CameraFrameSource> m_source;
};

// Which source the user chose for the bubble ("camera" or "image" under
// "vesk.recording.avatar.source") and the chosen picture, kept as a square PNG
// of at most 1024 pixels a side in "Avatar/avatar.png" of the app's data
// folder. The choice and the file stay consistent: "image" is written only
// together with a new picture, and a missing or broken file falls back to the
// camera. Main thread only.
class VeskAvatarStore {
public:
    static constexpr const char* sourceKey = "vesk.recording.avatar.source";
    static constexpr int longestSide = 1024;
    // The largest picture file read for an avatar.
    static constexpr std::int64_t maximumFileBytes = 64 * 1024 * 1024;

    // folder: where avatar.png lives; none: the data folder's "Avatar".
    VeskAvatarStore(Defaults& defaults, std::optional<std::filesystem::path> folder = std::nullopt);

    bool usesImage() const;
    const std::shared_ptr<VeskImageAvatarSource>& image() const { return m_image; }
    const std::filesystem::path& imageURL() const { return m_imageURL; }
    // Takes a picture the user picked: read through the bounded reader, made
    // square, written as PNG beside the old one and renamed into place. On any
    // failure the previous picture, file and choice stay as they were.
    void importImage(const std::filesystem::path& file);
    // Removes the file (a removal error propagates and changes nothing), then
    // forgets the picture and chooses the camera.
    void removeImage();
    // The picture of a file as the centred square of its thumbnail (longest
    // side at most 1024, orientation applied); throws VeskAvatarError.
    static QImage loadImage(const std::filesystem::path& file);

private:
    Defaults* m_defaults;
    std::filesystem::path m_imageURL;
    std::shared_ptr<VeskImageAvatarSource> m_image;
};

}
