#pragma once

// Operations for the wheel's tests: descriptors as the engines give them, an
// extension they accept, and no work of their own.

#include "KivoCore/Jobs/FileOperation.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

class WheelTestOperation final : public FileOperation {
public:
    WheelTestOperation(std::string id, std::string title, OperationKind kind, std::string extension = "png",
        bool batch = true, std::optional<std::string> symbol = std::nullopt)
        : m_extension(std::move(extension))
    {
        m_descriptor.id = std::move(id);
        m_descriptor.title = std::move(title);
        m_descriptor.kind = kind;
        m_descriptor.supportsBatch = batch;
        m_descriptor.systemImage = std::move(symbol);
        m_descriptor.producesFiles = true;
    }
    OperationDescriptor descriptor() const override { return m_descriptor; }
    // "*" accepts every item; any other value must equal the item's extension exactly, so case
    // counts and "png" is given without a dot.
    bool isAvailable(const FileItem& item) const override { return m_extension == "*" || item.fileExtension() == m_extension; }
    // Returns no outputs and never reports progress, even though the descriptor says files are
    // produced.
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }

private:
    OperationDescriptor m_descriptor;
    std::string m_extension;
};

inline std::shared_ptr<FileOperation> wheelTestOperation(const std::string& id, const std::string& title,
    OperationKind kind = OperationKind::convert, const std::string& extension = "png", bool batch = true)
{
    // Always sets a symbol, whereas constructing the class directly leaves it empty by default.
    return std::make_shared<WheelTestOperation>(id, title, kind, extension, batch, "photo");
}

// Nine image conversions: two pages on the wheel.
inline std::vector<std::shared_ptr<FileOperation>> wheelTestNineConversions()
{
    const char* titles[] = { "PNG", "JPEG", "WebP", "HEIC", "TIFF", "GIF", "BMP", "AVIF", "ICO" };
    std::vector<std::shared_ptr<FileOperation>> list;
    // Ids keep the title's case, as in "image.to-PNG"; the helper's defaults make each a batch
    // conversion accepting only "png".
    for (const char* title : titles)
        list.push_back(wheelTestOperation(std::string("image.to-") + title, title));
    return list;
}

}
