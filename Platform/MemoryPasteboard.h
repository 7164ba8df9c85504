#pragma once

#include "Platform/Pasteboard.h"

#include <optional>

namespace kivo {

// A clipboard that lives in this object: the back end of tests and of code
// that runs without a display. Other applications' writes are played by
// calling writeItem as they would.
class MemoryPasteboard final : public Pasteboard {
public:
    explicit MemoryPasteboard(std::string name = "CLIPBOARD");

    std::string name() const override { return m_name; }
    std::int64_t changeCount() const override { return m_changeCount; }
    bool writeItem(const PasteboardItem& item) override;
    void clearContents() override;
    std::vector<std::string> availableTypes() const override;
    using Pasteboard::data;
    std::optional<std::string> data(std::string_view type, std::int64_t maximumBytes) const override;

    // The current item, absent when the clipboard is empty.
    const std::optional<PasteboardItem>& item() const { return m_item; }

    // Makes the next writes refuse, as a clipboard whose owner change failed.
    void setRefusesWrites(bool refuses) { m_refusesWrites = refuses; }
    int refusedWriteCount() const { return m_refusedWriteCount; }

private:
    std::string m_name;
    std::int64_t m_changeCount = 0;
    std::optional<PasteboardItem> m_item;
    bool m_refusesWrites = false;
    int m_refusedWriteCount = 0;
};

}
