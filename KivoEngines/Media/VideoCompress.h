#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"

#include <QtCore/QSizeF>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace kivo {

// The resolution classes of video compression; the box is for a landscape picture.
enum class VideoCompressionPreset { p1080, p720, p480, sameResolution };

inline constexpr std::array<VideoCompressionPreset, 4> allVideoCompressionPresets { VideoCompressionPreset::p1080, VideoCompressionPreset::p720,
    VideoCompressionPreset::p480, VideoCompressionPreset::sameResolution };

std::string_view rawValue(VideoCompressionPreset preset);
std::optional<VideoCompressionPreset> videoCompressionPresetFromRawValue(std::string_view raw);
// "1080p", "720p", "480p", or the localized "Same resolution smaller".
std::string label(VideoCompressionPreset preset);
// Long side by short side; none for sameResolution.
std::optional<QSizeF> boundingBox(VideoCompressionPreset preset);

struct VideoCompressionOptions {
    VideoCompressionPreset preset = VideoCompressionPreset::p1080;
    bool operator==(const VideoCompressionOptions&) const = default;
};
// {"preset": raw value}; the key is required and the value must be a preset.
void to_json(nlohmann::json& json, const VideoCompressionOptions& options);
void from_json(const nlohmann::json& json, VideoCompressionOptions& options);

// "video.compress": MP4 copies re-encoded with HEVC, scaled down to the
// preset's class, placed only when smaller than their sources.
class VideoCompress : public RecipeOperation, public ConfigurableOperation<VideoCompressionOptions> {
public:
    explicit VideoCompress(VideoCompressionOptions options) : options(options) { }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    // The outputs, with a note per copy that was not smaller as the message.
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    std::shared_ptr<FileOperation> configuredWith(const VideoCompressionOptions& options) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The size a picture of this shown size is written at.
    static QSizeF renderSize(VideoCompressionPreset preset, QSizeF shownSize);

    VideoCompressionOptions options;
};

}
