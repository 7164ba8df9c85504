/*
 * Renders each page of a PDF to a JPEG or PNG and places the folder of images as the output. A
 * page passes through renderPage, which lets pageScale choose its resolution under the pixel cap,
 * and writeImage, which encodes it. It is then placed in a pages folder that itself is placed
 * after the last page. Quality comes from captured options if there are any, otherwise from a
 * default. encodeOptions and configured turn that quality into recipe data and back, checking its
 * range both ways.
 */
#include "KivoEngines/PDF/PDFToImages.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/Image/JpegCodec.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFOptionlessOperation.h"
#include "KivoEngines/PDF/PdfPageRenderer.h"
#include "KivoEngines/Image/PngCodec.h"

#include <poppler-qt6.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>

namespace kivo {

namespace {

constexpr double pdfImagesPixelCap = 16'000'000.0;
// PDF lengths are in points of 1/72 inch, so 300 dots per inch is about 4.17 pixels per point.
constexpr double pdfImagesFullScale = 300.0 / 72.0;

// TurboJPEG writes a JFIF header without a resolution; the page's resolution
// goes into its density fields (whole dots per inch, as JFIF stores them).
void pdfImagesSetJfifDensity(std::string& jpeg, double dotsPerInch)
{
    // SOI, then APP0: FF E0, length, "JFIF\0", version (2), units, X density, Y density.
    if (jpeg.size() < 18 || jpeg.compare(2, 2, "\xFF\xE0") != 0 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return;
    // The field has 16 bits and 0 is no usable density, hence the range. 300 is 0x012C and is
    // stored high byte first, as 01 2C, for both axes. The bytes are replaced in place, so the
    // header's length stays right.
    const long density = std::clamp(std::lround(dotsPerInch), 1L, 65535L);
    jpeg[13] = 1; // dots per inch
    jpeg[14] = char(density >> 8);
    jpeg[15] = char(density & 0xFF);
    jpeg[16] = char(density >> 8);
    jpeg[17] = char(density & 0xFF);
}

}

std::string PDFToImages::rawValue(Format format)
{
    return format == Format::jpeg ? "jpeg" : "png";
}

std::optional<PDFToImages::Format> PDFToImages::formatFromRawValue(std::string_view raw)
{
    if (raw == "jpeg")
        return Format::jpeg;
    if (raw == "png")
        return Format::png;
    return std::nullopt;
}

std::string PDFToImages::fileExtension(Format format)
{
    // Differs from rawValue for JPEG: files and the operation's id use "jpg", while
    // formatFromRawValue accepts only "jpeg".
    return format == Format::jpeg ? "jpg" : "png";
}

OperationDescriptor PDFToImages::descriptor() const
{
    const std::string extension = fileExtension(m_format);
    std::string title = extension;
    for (char& c : title)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return { "pdf.convert." + extension, OperationKind::convert, title, std::nullopt, true, false, false, true, true };
}

bool PDFToImages::isAvailable(const FileItem& item) const
{
    return pdfOperationAccepts(item);
}

double PDFToImages::resolvedQuality() const
{
    // Captured options win even if the preference changes later. Without them a JPEG reads the
    // preference at each call, while PNG has a fixed value that its encoder is not given.
    if (m_capturedOptions)
        return m_capturedOptions->quality;
    return m_format == Format::png ? 1.0 : KivoPreferences::shared().jpgQuality();
}

void PDFToImages::validateQuality(double quality) const
{
    // Written as a negated range so that NaN is refused too: every comparison with NaN is false.
    if (!(quality >= 0 && quality <= 1))
        throw RecipeError::invalidOptions(descriptor().id, engineString("Quality must be between 0 and 1."));
}

std::vector<std::uint8_t> PDFToImages::encodeOptions() const
{
    const double quality = resolvedQuality();
    // Checked before encoding, as a value from the preferences has not passed through
    // configured().
    validateQuality(quality);
    return RecipeOptionsCoding::encode(Options { quality });
}

std::shared_ptr<FileOperation> PDFToImages::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    // Decoding gets the version and the operation's id along with the data. The result is a new
    // operation with the same format; this one stays as it is.
    const Options options = RecipeOptionsCoding::decode<Options>(optionsData, version, descriptor().id);
    validateQuality(options.quality);
    return configuredWith(options);
}

std::shared_ptr<FileOperation> PDFToImages::configuredWith(const Options& options) const
{
    return std::make_shared<PDFToImages>(m_format, options);
}

RecipeCapabilities PDFToImages::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string PDFToImages::recipeSummary() const
{
    std::string label = fileExtension(m_format);
    for (char& c : label)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string summary = engineStringFormatted("PDF to %@ \u00B7 300 DPI (16 MP cap)", { label });
    if (m_format == Format::jpeg) {
        char digits[64];
        // to_chars ignores the locale and gives the shortest form, so 0.125 becomes "12.5".
        const auto end = std::to_chars(digits, digits + sizeof digits, resolvedQuality() * 100).ptr;
        std::string percent(digits, end);
        // A whole number gets a decimal: 0.5 gives "50" and then "50.0%". Exponents, "inf" and
        // "nan" contain one of the searched letters and stay as they are.
        if (percent.find_first_of(".eEn") == std::string::npos)
            percent += ".0";
        summary += " \u00B7 " + percent + "%";
    }
    return summary;
}

std::vector<QUrl> PDFToImages::run(const OperationRequest& request, const ProgressFunction& progress)
{
    // Read once before the loop, so all files of the request get the same quality even if the
    // preference changes meanwhile.
    const double quality = resolvedQuality();
    return engineConvertEachItem(
        request, progress, [&](const std::filesystem::path& pdf) { return convertDocument(pdf, request.outputDirectory, quality); });
}

QUrl PDFToImages::convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory, double quality) const
{
    const LoadedPDF loaded = loadPDFDocument(pdf);
    const OutputNamer::Naming naming { std::string(), std::nullopt, outputDirectory };
    const EngineWorkFolder work(engineFileUrl(pdf), naming);
    const std::filesystem::path pagesFolder = work.newFolder();
    const std::string base = pdf.stem().string();
    const std::string extension = fileExtension(m_format);
    const int pages = loaded.pageCount();
    const int width = pageNumberWidth(pages);
    // The pages folder serves twice: as the destination of each page and, at the end, as the item
    // to be placed.
    const QUrl workUrl = engineFileUrl(pagesFolder);
    for (int index = 0; index < pages; ++index) {
        CurrentTask::checkCancellation();
        const std::unique_ptr<Poppler::Page> page = loaded.document->page(index);
        if (!page)
            throw PDFConversionError::renderFailed(loaded.name);
        const PageRaster raster = renderPage(*page, loaded.name, index + 1);
        // Named as the user will see it: a full disk's message names this file.
        const std::string pageName = base + "-" + paddedPageNumber(index + 1, width);
        // Written outside the pages folder first, then placed into it once complete.
        const std::filesystem::path staged = work.path() / (pageName + "." + extension);
        writeImage(raster, staged, quality, loaded.name);
        // Nothing is written at this path; it is built to give the placed image its name.
        const std::filesystem::path namingSource = pdf.parent_path() / (pageName + ".pdf");
        OutputPlacer::place(engineFileUrl(staged), engineFileUrl(namingSource), { extension, std::nullopt, workUrl });
    }
    // Done after the last page is in and before the folder reaches its destination.
    EngineWorkFolder::makeShareable(pagesFolder);
    return OutputPlacer::place(workUrl, engineFileUrl(pdf), naming);
}

PDFToImages::PageScale PDFToImages::pageScale(double width, double height, const std::string& name, std::int64_t pageNumber)
{
    // Ensures the divisions and the root below get finite, positive sizes.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        throw PDFConversionError::renderFailed(name);
    // The scale at which the page fills the cap exactly. Dividing twice avoids the product of two
    // large sides, which could overflow. A page of 2000 by 2000 points gives 2, so 4000 by 4000
    // pixels at 144 DPI.
    double scale = std::sqrt(pdfImagesPixelCap / width / height);
    // A 595 by 842 page could go to about 5.65 and is held at full scale, giving 2479 by 3508
    // pixels. Below 0.5, or 36 DPI, the page is refused: 8000 by 8000 just passes, 10000 by 10000
    // gives 0.4 and fails.
    if (scale >= pdfImagesFullScale || std::isnan(scale))
        scale = pdfImagesFullScale;
    else if (scale < 0.5)
        throw PDFConversionError::pageTooLarge(name, pageNumber);
    // Rounding down keeps the area within the cap, and the minimum of 1 prevents an image without
    // width or height.
    const double pixelWidth = std::max(std::floor(width * scale), 1.0);
    const double pixelHeight = std::max(std::floor(height * scale), 1.0);
    // A very long, thin page has one side clamped to a pixel: its area can
    // still be over the cap.
    if (pixelWidth > pdfImagesPixelCap || pixelHeight > pdfImagesPixelCap || pixelWidth > pdfImagesPixelCap / pixelHeight)
        throw PDFConversionError::pageTooLarge(name, pageNumber);
    // Both sides are at most 16,000,000 here, so they fit an int.
    return { QSize(int(pixelWidth), int(pixelHeight)), scale };
}

PDFToImages::PageRaster PDFToImages::renderPage(const Poppler::Page& page, const std::string& name, std::int64_t pageNumber)
{
    const std::optional<QSizeF> size = PdfPageRenderer::displayedSize(page);
    if (!size)
        throw PDFConversionError::renderFailed(name);
    const PageScale scaled = pageScale(size->width(), size->height(), name, pageNumber);
    // The resolution really used, below 300 when the cap applied. It is kept with the image so
    // that a JPEG records the true value.
    const double dotsPerInch = scaled.scale * 72.0;
    QImage image = PdfPageRenderer::render(page, dotsPerInch, scaled.pixels);
    if (image.isNull())
        throw PDFConversionError::renderFailed(name);
    return { std::move(image), dotsPerInch };
}

void PDFToImages::writeImage(const PageRaster& raster, const std::filesystem::path& file, double quality, const std::string& name) const
{
    std::string bytes;
    try {
        if (m_format == Format::jpeg) {
            bytes = JpegCodec::encode(raster.image, quality, name);
            // Must follow the encoding, as it edits the header in the finished bytes. Only the
            // JPEG branch records a resolution and uses the quality.
            pdfImagesSetJfifDensity(bytes, raster.dotsPerInch);
        } else {
            bytes = PngCodec::encode(raster.image, name);
        }
    } catch (const std::exception&) {
        throw PDFConversionError::encodeFailed(name);
    }
    // Not an encoding failure: the file-system error goes on as it is.
    engineWriteFile(file, bytes);
}

void to_json(nlohmann::json& json, const PDFToImagesOptions& options)
{
    // The key must match the one in from_json: renaming it in one place would make encoded options
    // unreadable.
    json = nlohmann::json { { "quality", options.quality } };
}

void from_json(const nlohmann::json& json, PDFToImagesOptions& options)
{
    // at() throws when the key is missing, so incomplete options fail instead of quietly taking a
    // default.
    json.at("quality").get_to(options.quality);
}

}
