#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/TextRecognition/OCROptions.h"
#include "KivoEngines/TextRecognition/TesseractSession.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// "ocr.copyText": recognizes the text of the selected pictures and PDF files
// (each page drawn at 200 dots per inch) and hands it back as the job's text:
// lines in reading order, pages separated by a form feed, files by an empty
// line. Writes nothing and touches no clipboard.
//
// The first item that cannot be read ends the job with OCRError; a chosen
// language the recognizer lacks ends it before any file is opened.
class TextRecognition final : public RecipeOperation, public ConfigurableOperation<OCROptions> {
public:
    static constexpr const char* identifier = "ocr.copyText";

    explicit TextRecognition(OCROptions options);
    const OCROptions& options() const { return m_options; }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override { return accepts(item); }
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;

    std::vector<std::uint8_t> encodeOptions() const override { return m_options.encode(); }
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    std::shared_ptr<FileOperation> configuredWith(const OCROptions& options) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // A local file, not known to be empty, that is a picture or named ".pdf".
    static bool accepts(const FileItem& item);
    // Lines into a page's text: rows from top to bottom (a row holds the
    // lines whose centres lie within half the first line's height below its
    // centre), left to right within a row, one line of text each.
    static std::string assembleText(std::vector<RecognizedLine> lines);
    // The files' texts joined by an empty line; none when only white space is left.
    static std::optional<std::string> joinedText(const std::vector<std::string>& fileTexts);
    // User-perceived characters (grapheme clusters).
    static int characterCount(const std::string& text);

private:
    std::string recognizeImageFile(const FileItem& item, TesseractSession& session) const;
    std::string recognizePdfFile(const FileItem& item, TesseractSession& session, const std::function<void(double)>& pageDone) const;

    OCROptions m_options;
};

}
