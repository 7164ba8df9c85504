#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Document/DocumentFormat.h"

#include <filesystem>
#include <memory>
#include <optional>

class QTextDocument;

namespace kivo {

// Converts text documents (Word, Word 97, RTF, RTF package, HTML, plain text,
// OpenDocument text, Markdown) to one target format: read into a text
// document, written out as the target.
class DocumentConversion : public OptionlessRecipeOperation {
public:
    explicit DocumentConversion(DocumentFormat format) : m_format(format) { }
    DocumentFormat format() const { return m_format; }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The source as a text document, chosen by its lower-cased extension.
    // HTML is read offline; Word, OpenDocument and RTF through pandoc; the old
    // Word format through LibreOffice where it is installed. Throws
    // DocumentConversionError::unreadable naming the source, or CancelledError.
    // pandoc's work files go in a work folder in the folder the results go
    // to (engineResultFolder), LibreOffice's in the app's private state; a
    // work folder that cannot be made there, or a full disk there, throws
    // FileWriteError naming the output in `target` (the source's name in that
    // folder when none is given).
    static std::unique_ptr<QTextDocument> readDocument(const std::filesystem::path& source,
        const std::optional<QUrl>& outputDirectory = std::nullopt, std::optional<DocumentFormat> target = std::nullopt);
    // Writes the document as the target beside the source or into the output
    // folder, under a free name, staged in that folder. Throws
    // DocumentConversionError::encodeFailed naming the source, CancelledError,
    // FileWriteError for a full or read-only disk, or the placement's error.
    static QUrl writeDocument(QTextDocument& document, const std::filesystem::path& source,
        const std::optional<QUrl>& outputDirectory, DocumentFormat format);

    // Encodes the document as the target into `file` (no placing), which lies
    // in a work folder of the caller's: the converter's own input may be put
    // beside it. Throws what the writer throws, CancelledError included.
    static void writeDocumentFile(QTextDocument& document, const std::filesystem::path& file, DocumentFormat format);

    // Where pandoc and LibreOffice are looked for; tests point them elsewhere.
    static std::filesystem::path pandocPath();
    static std::filesystem::path officePath();

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<DocumentConversion>(*this); }

private:
    DocumentFormat m_format;
};

}
