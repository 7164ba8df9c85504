#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"

#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace Poppler {
class Page;
}

namespace kivo {

struct PDFToImagesOptions {
    double quality = 0; // JPEG quality, 0...1
    bool operator==(const PDFToImagesOptions&) const = default;
};

// Every page of a PDF as a JPEG or PNG image at 300 dpi (smaller for pages that
// would exceed 16 million pixels), in one folder per PDF named after it.
class PDFToImages : public RecipeOperation, public ConfigurableOperation<PDFToImagesOptions> {
public:
    enum class Format { jpeg, png };
    static std::string rawValue(Format format);          // "jpeg", "png"
    static std::optional<Format> formatFromRawValue(std::string_view raw);
    static std::string fileExtension(Format format);     // "jpg", "png"

    explicit PDFToImages(Format format, std::optional<Options> capturedOptions = std::nullopt)
        : m_format(format), m_capturedOptions(capturedOptions) { }

    Format format() const { return m_format; }
    const std::optional<Options>& capturedOptions() const { return m_capturedOptions; }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;

    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    std::shared_ptr<FileOperation> configuredWith(const Options& options) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The captured quality, else 1 for PNG and the JPEG preference for JPEG.
    double resolvedQuality() const;

    // One page's pixels and their resolution; throws PDFConversionError
    // renderFailed or pageTooLarge naming `name` and the page number.
    struct PageRaster {
        QImage image;
        double dotsPerInch = 0;
    };
    static PageRaster renderPage(const Poppler::Page& page, const std::string& name, std::int64_t pageNumber);
    // The pixel size and scale (pixels per point) a page of the displayed size
    // gets; throws pageTooLarge as renderPage does.
    struct PageScale {
        QSize pixels;
        double scale = 0;
    };
    static PageScale pageScale(double width, double height, const std::string& name, std::int64_t pageNumber);

private:
    void validateQuality(double quality) const;
    QUrl convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory, double quality) const;
    void writeImage(const PageRaster& raster, const std::filesystem::path& file, double quality, const std::string& name) const;

    Format m_format;
    std::optional<Options> m_capturedOptions;
};

void to_json(nlohmann::json& json, const PDFToImagesOptions& options);
void from_json(const nlohmann::json& json, PDFToImagesOptions& options);

}
