#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/TextRecognition/NormalizedBox.h"

#include <QtGui/QImage>

#include <functional>
#include <string>
#include <vector>

namespace kivo {

class Pasteboard;

// A QR code found in a picture: its text and where it lies.
struct FoundQRCode {
    std::string text;
    NormalizedBox box;
};

// "image.qr": finds the QR codes in the selected pictures and copies their
// texts, one code per line, to the clipboard of the given name. Pictures are
// searched at full resolution, turned upright; within one picture codes are
// read top to bottom, and left to right when they lie on one line (within 2 %
// of the picture's height). The job's message is the copied text; nothing is
// written to disk.
//
// The whole selection is one job: the first picture that cannot be read, or
// holds no code with a text, ends it with ImageToolError, and the clipboard is
// then left as it was.
class ImageQRCode final : public OptionlessRecipeOperation {
public:
    // Gives the clipboard of a name; called on the main thread only, once per
    // successful job. Null stands for a clipboard that cannot be opened.
    using PasteboardByName = std::function<Pasteboard*(const std::string& name)>;

    ImageQRCode(std::string pasteboardName, PasteboardByName openPasteboard);

    const std::string& pasteboardName() const { return m_pasteboardName; }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    // Always empty; the clipboard gets the text all the same.
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;

    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The codes of one decoded picture, in reading order, without those that
    // carry no text.
    static std::vector<FoundQRCode> findCodes(const QImage& image);
    // Sorts codes into reading order (a stable sort).
    static void sortIntoReadingOrder(std::vector<FoundQRCode>& codes);

protected:
    std::shared_ptr<FileOperation> copy() const override;

private:
    void copyToPasteboard(const std::string& text) const;

    std::string m_pasteboardName;
    PasteboardByName m_openPasteboard;
};

}
