#pragma once

#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoCore/Recipes/RecipeError.h"

#include <nlohmann/json.hpp>

namespace kivo::test {

// Small recipe operations of the tests' own, with the capabilities and output
// types of the family's kinds of operation.
class TestOptionless : public OptionlessRecipeOperation {
public:
    TestOptionless(OperationDescriptor descriptor, std::uint32_t capabilities, std::string summary, RecipeOutputType output = {})
        : m_descriptor(std::move(descriptor)), m_capabilities { capabilities }, m_summary(std::move(summary)), m_output(output) { }
    OperationDescriptor descriptor() const override { return m_descriptor; }
    // An empty m_accepts matches any kind; otherwise the item's kind must have exactly this raw
    // value.
    bool isAvailable(const FileItem& item) const override { return m_accepts.empty() || m_accepts == std::string(rawValue(item.kind)); }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    RecipeCapabilities recipeCapabilities() const override { return m_capabilities; }
    std::string recipeSummary() const override { return m_summary; }
    RecipeOutputType recipeOutputType() const override { return m_output; }
    std::string m_accepts; // a file kind's raw value; empty takes everything

protected:
    // Copies the whole object, including an m_accepts that was set after construction.
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<TestOptionless>(*this); }

private:
    OperationDescriptor m_descriptor;
    RecipeCapabilities m_capabilities;
    std::string m_summary;
    RecipeOutputType m_output;
};

// An image step with one option, coded as the engines code theirs.
class TestQualityStep : public RecipeOperation, public WorkflowStageOperation {
public:
    // A fraction, not a percentage: 0.8 stands for 80%.
    double quality = 0.8;
    OperationDescriptor descriptor() const override { return { "image.compress", OperationKind::tool, "Compress", std::nullopt, true, false, false, true, true }; }
    bool isAvailable(const FileItem& item) const override { return item.kind == FileKind::image; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    // The text is put together by hand with "zeta" before "quality". Dumping a JSON object would
    // sort the keys, so a caller that parses and rewrites these bytes instead of keeping them
    // produces different ones. The default gives {"zeta":true,"quality":0.8}.
    std::vector<std::uint8_t> encodeOptions() const override
    {
        std::string text = R"({"zeta":true,"quality":)" + nlohmann::json(quality).dump() + "}";
        return { text.begin(), text.end() };
    }
    // Returns a new step and leaves this one unchanged. The version is checked before the data, so
    // an unknown version is reported as that even if the bytes are unreadable too.
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& data, std::int64_t version) const override
    {
        if (version != 1)
            throw RecipeError::unsupportedOptionsVersion("image.compress", version);
        // With exceptions turned off, broken text gives a discarded value. That is not an object,
        // so it ends in the same invalidOptions error as a missing or non-numeric quality.
        auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
        if (!json.is_object() || !json.contains("quality") || !json.at("quality").is_number())
            throw RecipeError::invalidOptions("image.compress", "The data couldn't be read because it is missing.");
        auto step = std::make_shared<TestQualityStep>();
        step->quality = json.at("quality").get<double>();
        return step;
    }
    RecipeCapabilities recipeCapabilities() const override { return { 0x007 }; }
    // The cast cuts off decimals and does not round: 0.8 gives "Compress 80%" and 0.857 gives
    // "Compress 85%".
    std::string recipeSummary() const override { return "Compress " + std::to_string(int(quality * 100)) + "%"; }
    RecipeOutputType recipeOutputType() const override { return RecipeOutputType::preservesInput(); }
    JobResult runWorkflowStage(const OperationRequest&, bool, const ProgressFunction&) override { return {}; }
};

// The id also serves as the title, so a test that shows a title sees the id.
inline OperationDescriptor testDescriptor(const char* id, OperationKind kind, bool batch = true, bool combines = false, bool produces = true)
{
    return { id, kind, id, std::nullopt, batch, false, combines, true, produces };
}

inline OperationRegistry recipeTestRegistry()
{
    using O = OperationKind;
    // The order matters, because the lines below reach into this list by position. Insert new
    // operations at the end, or adjust those indexes.
    std::vector<std::shared_ptr<FileOperation>> operations {
        std::make_shared<TestOptionless>(testDescriptor("pdf.merge", O::tool, true, true), 0x003, "Merge PDFs"),
        std::make_shared<TestQualityStep>(),
        std::make_shared<TestOptionless>(testDescriptor("image.convert.png", O::convert), 0x007, "PNG", RecipeOutputType::file(FileKind::image, "png")),
        std::make_shared<TestOptionless>(testDescriptor("image.convert.webp", O::convert), 0x007, "WebP", RecipeOutputType::file(FileKind::image, "webp")),
        std::make_shared<TestOptionless>(testDescriptor("archive.tgz", O::convert), 0x007, "Archive", RecipeOutputType::file(FileKind::image, "tar.gz")),
        std::make_shared<TestOptionless>(testDescriptor("image.nothing", O::tool), 0x007, "Nothing"),
        std::make_shared<TestOptionless>(testDescriptor("image.crop", O::tool), 0x009, "Crop", RecipeOutputType::preservesInput()),
        std::make_shared<TestOptionless>(testDescriptor("action.copy", O::action), 0x048, "Copy to"),
        std::make_shared<TestOptionless>(testDescriptor("pdf.single", O::tool, false), 0x003, "Single"),
    };
    std::vector<std::shared_ptr<FileOperation>> fallback {
        std::make_shared<TestOptionless>(testDescriptor("any.convert", O::convert), 0x003, "Fallback"),
    };
    // The cast is unchecked, so each index must point to a TestOptionless; index 1 is a
    // TestQualityStep and must not be used this way. Positions 0, 2 and 8 are "pdf.merge",
    // "image.convert.png" and "pdf.single". The limits must be set before the list is moved into
    // the registry.
    std::static_pointer_cast<TestOptionless>(operations[0])->m_accepts = "pdf";
    std::static_pointer_cast<TestOptionless>(operations[2])->m_accepts = "image";
    std::static_pointer_cast<TestOptionless>(operations[8])->m_accepts = "pdf";
    return OperationRegistry(std::move(operations), std::move(fallback));
}

}
