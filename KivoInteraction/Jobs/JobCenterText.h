#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo {

// The texts of the job center and its progress lines, looked up in the
// KivoInteraction string table. A key with inserted values is its English
// literal with "%@" for each inserted text and "%lld" for each inserted
// integer; the translation carries the same placeholders in the same order.
// The first integer is the count that picks the text's plural form.
std::string jobCenterText(std::string_view key);

using JobCenterTextValue = std::variant<std::string, std::int64_t>;
std::string jobCenterTextFormat(std::string_view key, const std::vector<JobCenterTextValue>& values);

}
