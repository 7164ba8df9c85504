/*
 * Reads the QR codes of the selected pictures and puts their joined texts on a clipboard.
 * runResult drives the job: it loads each picture, findCodes decodes and sorts its codes, and the
 * texts gather in one list in selection order. copyToPasteboard runs only after the last picture,
 * so an error or a cancellation before that leaves the clipboard alone. run is the same job
 * reduced to its list of outputs. Clipboard access happens on the main thread, and a job on
 * another thread waits for it.
 */
#include "KivoEngines/Image/ImageQRCode.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"
#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"

// This has to stand before the ZXing header: it makes Result::text() return a UTF-8 std::string,
// which FoundQRCode::text takes as it is.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <future>

namespace kivo {

namespace {

// Two codes whose vertical centres are this close (a fraction of the
// picture's height) lie on one line.
constexpr double qrCodeLineTolerance = 0.02;

// ZXing gives four corner points, and a code may be tilted, so the box is the upright rectangle
// around them. Corners (10,20), (60,25), (55,75) and (5,70) give x from 5 to 60 and y from 20 to
// 75, which fromPixels then relates to the picture's width and height.
FoundQRCode qrCodeNormalised(const ZXing::Result& result, int width, int height)
{
    const auto& position = result.position();
    int minX = position[0].x, maxX = position[0].x, minY = position[0].y, maxY = position[0].y;
    for (const auto& point : position) {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    return { result.text(), NormalizedBox::fromPixels(minX, minY, maxX, maxY, width, height) };
}

}

ImageQRCode::ImageQRCode(std::string pasteboardName, PasteboardByName openPasteboard)
    : m_pasteboardName(std::move(pasteboardName))
    , m_openPasteboard(std::move(openPasteboard))
{
}

OperationDescriptor ImageQRCode::descriptor() const
{
    OperationDescriptor descriptor;
    descriptor.id = "image.qr";
    descriptor.kind = OperationKind::tool;
    descriptor.title = engineString("READ QR");
    descriptor.systemImage = "qrcode";
    descriptor.supportsBatch = true;
    descriptor.requiresEditor = false;
    descriptor.combinesItems = true;
    descriptor.supportsCancellation = true;
    descriptor.producesFiles = false;
    return descriptor;
}

bool ImageQRCode::isAvailable(const FileItem& item) const
{
    return ImageTypeChecks::isReadableImage(item);
}

RecipeCapabilities ImageQRCode::recipeCapabilities() const
{
    return RecipeCapabilities(RecipeCapabilities::clipboard);
}

std::string ImageQRCode::recipeSummary() const
{
    return engineString("Read QR codes · Copy detected text");
}

std::shared_ptr<FileOperation> ImageQRCode::copy() const
{
    return std::make_shared<ImageQRCode>(m_pasteboardName, m_openPasteboard);
}

void ImageQRCode::sortIntoReadingOrder(std::vector<FoundQRCode>& codes)
{
    std::stable_sort(codes.begin(), codes.end(), [](const FoundQRCode& a, const FoundQRCode& b) {
        // The larger midY goes first, so box heights are measured upward, unlike pixel rows. A
        // code at 0.80 precedes one at 0.70, whereas 0.80 and 0.79 count as one line and minX
        // decides.
        if (std::fabs(a.box.midY() - b.box.midY()) > qrCodeLineTolerance)
            return a.box.midY() > b.box.midY();
        return a.box.minX < b.box.minX;
    });
}

std::vector<FoundQRCode> ImageQRCode::findCodes(const QImage& image)
{
    // One grey byte per pixel matches the Lum layout. The view points into this image's memory, so
    // the image must live until decoding is done. The row stride is passed because QImage pads
    // rows to four bytes: a width of 101 takes 104 bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    std::vector<FoundQRCode> codes;
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        // A code that carries bytes rather than text has no text to copy.
        if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary)
            continue;
        codes.push_back(qrCodeNormalised(result, gray.width(), gray.height()));
    }
    sortIntoReadingOrder(codes);
    // After this an empty list means there is nothing to copy, which runResult relies on when it
    // reports a picture without a code.
    codes.erase(std::remove_if(codes.begin(), codes.end(), [](const FoundQRCode& code) { return code.text.empty(); }), codes.end());
    return codes;
}

void ImageQRCode::copyToPasteboard(const std::string& text) const
{
    auto write = [&]() {
        Pasteboard* pasteboard = m_openPasteboard ? m_openPasteboard(m_pasteboardName) : nullptr;
        if (!pasteboard)
            return false;
        // The old contents are cleared only once the clipboard has been opened, so a failed
        // opening leaves them in place. The text is then offered under two type names for programs
        // that ask for either.
        pasteboard->clearContents();
        PasteboardItem item;
        item.setData("text/plain;charset=utf-8", text);
        item.setData("text/plain", text);
        return pasteboard->writeItem(item);
    };
    bool written = false;
    // On the main thread the write must run directly: waiting there for work that the same thread
    // has still to run would never end.
    if (MainThread::isCurrent()) {
        written = write();
    } else {
        std::promise<bool> done;
        // The closure captures locals by reference, which holds because get() below blocks until
        // the value has been set.
        MainThread::post([&]() { done.set_value(write()); });
        written = done.get_future().get();
    }
    if (!written)
        throw ImageToolError::clipboardFailed();
}

JobResult ImageQRCode::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<std::string> texts;
    const std::size_t count = request.items.size();
    for (std::size_t i = 0; i < count; ++i) {
        CurrentTask::checkCancellation();
        const FileItem& item = request.items[i];
        const std::string name = lastPathComponent(item.url).toStdString();
        // ImageToolIO reads through the bounded regular-file reader and turns the picture upright.
        const QImage image = ImageToolIO::read(QFile::encodeName(item.url.toLocalFile()).toStdString());
        auto codes = findCodes(image);
        if (codes.empty())
            throw ImageToolError::noQRCode(name);
        for (auto& code : codes)
            texts.push_back(std::move(code.text));
        if (progress)
            progress(double(i + 1) / double(count));
    }
    // Reached with an empty selection only, since each picture either adds a text or throws;
    // "selection" then takes the place of a file name.
    if (texts.empty())
        throw ImageToolError::noQRCode(engineString("selection"));
    // The last point at which a cancellation still leaves the clipboard untouched.
    CurrentTask::checkCancellation();
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i)
        joined += (i ? "\n" : "") + texts[i];
    copyToPasteboard(joined);
    JobResult::Fields fields;
    // The total counts pictures, not codes: two pictures with five codes give 2. The outputs field
    // is left alone because no file is written.
    fields.total = int(count);
    fields.message = joined;
    return JobResult::make(std::move(fields));
}

std::vector<QUrl> ImageQRCode::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

}
