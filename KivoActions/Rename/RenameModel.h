#pragma once

#include "Platform/Error.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What a batch rename does to each selected name: find and replace in the
// stem, a prefix and suffix, an optional sequence number and a letter case.
struct RenameOptions {
    enum class NumberPosition { prefix, suffix };
    enum class LetterCase { unchanged, lowercase, uppercase, titleCase };

    std::string find;
    std::string replace;
    std::string prefix;
    std::string suffix;
    bool numbering = false;
    std::int64_t numberStart = 1;
    std::int64_t numberPadding = 3;
    NumberPosition numberPosition = NumberPosition::suffix;
    LetterCase letterCase = LetterCase::unchanged;

    bool operator==(const RenameOptions&) const = default;

    // The nine keys in field order; reading needs all of them with their
    // types, and a position or case text that names no case fails.
    nlohmann::ordered_json json() const;
    static RenameOptions fromJson(const nlohmann::json& json); // throws nlohmann::json::exception or RenameOptionsDecodingError

    // Throws RecipeError::invalidOptions for options a recipe must not keep.
    void validate() const;

    static std::string text(NumberPosition position);                  // "prefix", "suffix"
    static std::string text(LetterCase letterCase);                    // "unchanged", ...
    static std::optional<NumberPosition> numberPositionFromText(const std::string& text);
    static std::optional<LetterCase> letterCaseFromText(const std::string& text);
    static std::string displayName(NumberPosition position);
    static std::string displayName(LetterCase letterCase);
};

class RenameOptionsDecodingError : public Error {
public:
    using Error::Error;
};

// One proposed rename: the item as selected, its whole new name and, when it
// cannot be renamed so, the message saying why.
struct RenameRow {
    QUrl source;
    std::string newName;
    std::optional<std::string> error;
    bool requiresFolderAccess = false;

    // A row that only lacks folder access does not stop an apply: the access
    // is asked for before anything is renamed.
    bool blocksApply() const { return error.has_value() && !requiresFolderAccess; }
    bool operator==(const RenameRow&) const = default;
};

// Why a batch rename did not happen, or did not fully come back.
class RenameError : public Error {
public:
    enum class Case { invalid, permission, failed, rollbackFailed };

    static RenameError invalid(const std::string& message);
    static RenameError permission(const QUrl& folder);
    static RenameError failed(const std::string& reason);
    static RenameError rollbackFailed(const std::string& reason, std::vector<std::string> recovery);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; } // the message, folder path or reason
    const std::vector<std::string>& recovery() const { return m_recovery; }

private:
    RenameError(Case errorCase, std::string description, std::string detail, std::vector<std::string> recovery = {})
        : Error(std::move(description)), m_case(errorCase), m_detail(std::move(detail)), m_recovery(std::move(recovery)) { }
    Case m_case;
    std::string m_detail;
    std::vector<std::string> m_recovery;
};

}
