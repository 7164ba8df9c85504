/*
 * Recognizes the text of a list of files and gathers it into one job result. runResult checks a
 * chosen language, then takes the items in order through one shared session: a picture is
 * recognized once, a PDF page by page. assembleText puts the lines of each raster in reading
 * order, and joinedText merges the files at the end. An exception from an item leaves runResult at
 * once, and the texts gathered so far are dropped.
 */
#include "KivoEngines/TextRecognition/TextRecognition.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/TextRecognition/OCRPDFRenderer.h"
#include "Platform/RegularFile.h"

#include <poppler-qt6.h>

#include <QtCore/QFile>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The most bytes of a PDF read for recognition.
constexpr std::int64_t textRecognitionMaximumPdfBytes = std::int64_t(1) << 30;

// Texts compared by code point after canonical composition.
bool textRecognitionTextBefore(const std::string& a, const std::string& b)
{
    // Composing first makes an accented letter equal to its base letter plus combining mark. Whole
    // code points are compared because UTF-16 units would put characters above U+FFFF before those
    // from U+E000.
    auto points = [](const std::string& text) { return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toUcs4(); };
    const auto x = points(a), y = points(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// Highest centre first, as y grows upwards. The centres are compared exactly: a tolerance here
// would not be transitive, which std::stable_sort needs, so near-equal heights are grouped later,
// in assembleText.
bool textRecognitionPageOrder(const RecognizedLine& a, const RecognizedLine& b)
{
    if (a.box.midY() != b.box.midY())
        return a.box.midY() > b.box.midY();
    if (a.box.minX != b.box.minX)
        return a.box.minX < b.box.minX;
    return textRecognitionTextBefore(a.text, b.text);
}

// Within a row the left edge decides, and height only breaks a tie.
bool textRecognitionRowOrder(const RecognizedLine& a, const RecognizedLine& b)
{
    if (a.box.minX != b.box.minX)
        return a.box.minX < b.box.minX;
    if (a.box.midY() != b.box.midY())
        return a.box.midY() > b.box.midY();
    return textRecognitionTextBefore(a.text, b.text);
}

// Empty parts keep their separators, so a blank page in the middle of a PDF leaves two form feeds
// in a row.
std::string textRecognitionJoin(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : std::string()) + parts[i];
    return text;
}

// The languages a session starts with: the chosen one, or every installed one.
std::string textRecognitionSessionLanguages(const OCROptions& options)
{
    if (options.language)
        return *options.language;
    return textRecognitionJoin(OCROptions::supportedLanguages(), "+");
}

}

TextRecognition::TextRecognition(OCROptions options)
    : m_options(std::move(options))
{
}

OperationDescriptor TextRecognition::descriptor() const
{
    OperationDescriptor descriptor;
    descriptor.id = identifier;
    descriptor.kind = OperationKind::tool;
    descriptor.title = engineString("COPY TEXT");
    descriptor.systemImage = "text.viewfinder";
    descriptor.supportsBatch = true;
    descriptor.requiresEditor = true;
    descriptor.combinesItems = true;
    descriptor.supportsCancellation = true;
    descriptor.producesFiles = false;
    return descriptor;
}

RecipeCapabilities TextRecognition::recipeCapabilities() const
{
    return RecipeCapabilities(RecipeCapabilities::clipboard);
}

std::string TextRecognition::recipeSummary() const
{
    std::string summary = engineString("Copy Text · %@ · Accurate");
    const std::string language = m_options.language ? *m_options.language : engineString("Auto");
    // A text without the placeholder is left as it stands.
    if (auto at = summary.find("%@"); at != std::string::npos)
        summary.replace(at, 2, language);
    return summary;
}

std::shared_ptr<FileOperation> TextRecognition::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    if (version != 1)
        throw RecipeError::unsupportedOptionsVersion(identifier, version);
    OCROptions options = OCROptions::decode(optionsData);
    // A saved language this computer lacks fails here already; configuredWith makes no such check
    // and leaves it to runResult.
    options.validate();
    return std::make_shared<TextRecognition>(std::move(options));
}

std::shared_ptr<FileOperation> TextRecognition::configuredWith(const OCROptions& options) const
{
    return std::make_shared<TextRecognition>(options);
}

bool TextRecognition::accepts(const FileItem& item)
{
    return !item.isKnownEmpty() && item.url.isLocalFile() && (item.kind == FileKind::image || item.fileExtension() == "pdf");
}

std::string TextRecognition::assembleText(std::vector<RecognizedLine> lines)
{
    // This sort makes the lines of a row neighbours, so one forward pass can cut the list into
    // rows.
    std::stable_sort(lines.begin(), lines.end(), textRecognitionPageOrder);
    std::vector<std::string> output;
    for (std::size_t start = 0; start < lines.size();) {
        // The row is measured from its highest line, not from the previous one, so slightly
        // falling lines cannot chain into one long row. With a centre of 0.80 and a height of
        // 0.04, a line centred at 0.79 joins and one at 0.77 starts a new row.
        const double centre = lines[start].box.midY();
        const double half = lines[start].box.height() / 2;
        // A row holds at least its first line, so the outer loop advances at every turn.
        std::size_t end = start + 1;
        // A comparison that is not a number (NaN) ends the row too.
        while (end < lines.size() && centre - lines[end].box.midY() <= half)
            ++end;
        std::stable_sort(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(end), textRecognitionRowOrder);
        for (std::size_t i = start; i < end; ++i)
            output.push_back(lines[i].text);
        start = end;
    }
    return textRecognitionJoin(output, "\n");
}

std::optional<std::string> TextRecognition::joinedText(const std::vector<std::string>& fileTexts)
{
    std::string text = textRecognitionJoin(fileTexts, "\n\n");
    // Trimming serves the test only; the returned text keeps its white space. Two empty files join
    // to "\n\n" and so count as no text.
    if (QString::fromStdString(text).trimmed().isEmpty())
        return std::nullopt;
    return text;
}

int TextRecognition::characterCount(const std::string& text)
{
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int count = 0;
    // The finder starts at 0, so each boundary it reaches closes one character; empty text gives
    // 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::string TextRecognition::recognizeImageFile(const FileItem& item, TesseractSession& session) const
{
    QImage upright;
    try {
        // Read through the bounded reader, at full size, turned upright by its orientation.
        upright = ImageToolIO::read(QFile::encodeName(item.url.toLocalFile()).toStdString());
    } catch (const std::exception&) {
        // Recognition happens outside this try, so its errors and cancellation keep their own
        // types.
        throw OCRError(OCRError::Case::unreadableImage);
    }
    // An inch is 0.0254 metres: 11811 dots per metre become 300 dots per inch. A missing
    // resolution or one below 70 is replaced by 300 in the call below.
    const int dotsPerInch = upright.dotsPerMeterX() > 0 ? int(std::lround(upright.dotsPerMeterX() * 0.0254)) : 0;
    return assembleText(session.recognize(upright, dotsPerInch >= 70 ? dotsPerInch : 300));
}

std::string TextRecognition::recognizePdfFile(const FileItem& item, TesseractSession& session, const std::function<void(double)>& pageDone) const
{
    QByteArray bytes;
    try {
        auto read = readRegularFile(QFile::encodeName(item.url.toLocalFile()).toStdString(), textRecognitionMaximumPdfBytes);
        // QByteArray makes its own copy, which is needed because the read buffer ends with this
        // block.
        bytes = QByteArray(reinterpret_cast<const char*>(read.data()), qsizetype(read.size()));
    } catch (const std::exception&) {
        throw OCRError(OCRError::Case::unreadablePDF);
    }
    // Opened outside the try, so lockedPDF is not turned into unreadablePDF.
    auto document = openPdfForRecognition(bytes);
    const int pages = document->numPages();
    std::vector<std::string> pageTexts;
    for (int p = 1; p <= pages; ++p) {
        // Checked before the page is drawn, since recognize looks at the cancellation only
        // afterwards.
        CurrentTask::checkCancellation();
        const std::unique_ptr<Poppler::Page> page = document->page(p - 1);
        if (!page)
            throw OCRError(OCRError::Case::unreadablePDF);
        const QImage raster = OCRPDFRenderer::render(*page);
        pageTexts.push_back(assembleText(session.recognize(raster, int(OCRPDFRenderer::dotsPerInch))));
        pageDone(double(p) / double(pages));
    }
    return textRecognitionJoin(pageTexts, "\f");
}

JobResult TextRecognition::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    auto report = [&](double value) {
        if (progress)
            progress(value);
    };
    if (m_options.language)
        m_options.validateAgainst(OCROptions::supportedLanguages());
    const std::size_t count = request.items.size();
    std::vector<std::string> fileTexts;
    std::unique_ptr<TesseractSession> session;
    for (std::size_t i = 0; i < count; ++i) {
        CurrentTask::checkCancellation();
        const FileItem& item = request.items[i];
        // Items are checked as their turn comes, so a third item that is not accepted ends the job
        // after two were recognized.
        if (!accepts(item))
            throw OCRError(OCRError::Case::unreadableImage);
        // The recognizer starts with the first file, so a job that fails early never pays for it.
        if (!session)
            session = std::make_unique<TesseractSession>(textRecognitionSessionLanguages(m_options), m_options.usesLanguageCorrection);
        if (item.fileExtension() == "pdf") {
            // Each file has an equal share of the progress: half of the second of four files
            // reports (1 + 0.5) / 4 = 0.375.
            fileTexts.push_back(recognizePdfFile(item, *session, [&](double pages) { report((double(i) + pages) / double(count)); }));
        } else {
            fileTexts.push_back(recognizeImageFile(item, *session));
        }
        report(double(i + 1) / double(count));
    }
    // A cancellation arriving after the last file still ends the job before a result is made.
    CurrentTask::checkCancellation();
    JobResult::Fields fields;
    fields.total = int(count);
    fields.text = joinedText(fileTexts);
    if (fields.text) {
        fields.message = engineStringCounted("Text recognized · %lld characters", std::int64_t(characterCount(*fields.text)));
        // Once there is any text, items that gave none count as successful too.
        fields.successfulItemCount = int(count);
    } else {
        fields.message = engineString("No text found");
        fields.successfulItemCount = 0;
    }
    return JobResult::make(std::move(fields));
}

// Does the full recognition but returns only the outputs; a caller that wants the text needs
// runResult.
std::vector<QUrl> TextRecognition::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

}
