/*
 * Converts rename options to and from JSON, checks their values, and builds the errors that a
 * batch rename reports. json() writes the enum spellings that text() gives, and fromJson() reads
 * them back through the two FromText functions. fromJson() checks presence, types and enum
 * spellings but not ranges or characters, so options read from JSON still need validate(). The
 * RenameError factories put the full sentence in the base Error and keep the raw detail beside it.
 */
#include "KivoActions/Rename/RenameModel.h"

#include "KivoActions/ActionsText.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QFile>

namespace kivo {

nlohmann::ordered_json RenameOptions::json() const
{
    // The ordered object keeps the keys in the order they are assigned here, so equal options give
    // the same text when dumped.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["find"] = find;
    object["replace"] = replace;
    object["prefix"] = prefix;
    object["suffix"] = suffix;
    object["numbering"] = numbering;
    object["numberStart"] = numberStart;
    object["numberPadding"] = numberPadding;
    object["numberPosition"] = text(numberPosition);
    object["letterCase"] = text(letterCase);
    return object;
}

RenameOptions RenameOptions::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        throw RenameOptionsDecodingError("Rename options must be a JSON object.");
    // Looks up one key and applies its type check before anything is converted, so a missing key
    // and a wrong type end in the same error, which names the key. The reference returned points
    // into json.
    auto member = [&json](const char* name, auto check) -> const nlohmann::json& {
        auto found = json.find(name);
        if (found == json.end() || !check(*found))
            throw RenameOptionsDecodingError(std::string("Rename option \"") + name + "\" is missing or has the wrong type.");
        return *found;
    };
    auto isString = [](const nlohmann::json& value) { return value.is_string(); };
    auto isBool = [](const nlohmann::json& value) { return value.is_boolean(); };
    // Only JSON integers pass: 3 is accepted, 3.0 and "3" are not.
    auto isInteger = [](const nlohmann::json& value) { return value.is_number_integer(); };
    RenameOptions options;
    options.find = member("find", isString).get<std::string>();
    options.replace = member("replace", isString).get<std::string>();
    options.prefix = member("prefix", isString).get<std::string>();
    options.suffix = member("suffix", isString).get<std::string>();
    options.numbering = member("numbering", isBool).get<bool>();
    options.numberStart = member("numberStart", isInteger).get<std::int64_t>();
    options.numberPadding = member("numberPadding", isInteger).get<std::int64_t>();
    const auto position = numberPositionFromText(member("numberPosition", isString).get<std::string>());
    const auto letterCase = letterCaseFromText(member("letterCase", isString).get<std::string>());
    if (!position || !letterCase)
        throw RenameOptionsDecodingError("Rename options name an unknown number position or letter case.");
    options.numberPosition = *position;
    options.letterCase = *letterCase;
    return options;
}

// find is not checked, because it is only searched for and never becomes part of a name. The texts
// that do end up in a name must hold no NUL, slash or colon.
void RenameOptions::validate() const
{
    auto usable = [](const std::string& component) {
        return component.find('\0') == std::string::npos && component.find('/') == std::string::npos
            && component.find(':') == std::string::npos;
    };
    // A start of 0 is allowed. Padding is a minimum width, so 1 means no added zeros, while 0 and
    // 13 are refused.
    if (numberStart < 0 || numberPadding < 1 || numberPadding > 12 || !usable(replace) || !usable(prefix) || !usable(suffix))
        throw RecipeError::invalidOptions("action.rename",
            actionsText("Use valid name components, a nonnegative number start, and padding from 1 to 12."));
}

std::string RenameOptions::text(NumberPosition position)
{
    return position == NumberPosition::prefix ? "prefix" : "suffix";
}

std::string RenameOptions::text(LetterCase letterCase)
{
    switch (letterCase) {
    case LetterCase::unchanged: return "unchanged";
    case LetterCase::lowercase: return "lowercase";
    case LetterCase::uppercase: return "uppercase";
    case LetterCase::titleCase: return "titleCase";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new case is not handled.
    return "unchanged";
}

std::optional<RenameOptions::NumberPosition> RenameOptions::numberPositionFromText(const std::string& text)
{
    if (text == "prefix")
        return NumberPosition::prefix;
    if (text == "suffix")
        return NumberPosition::suffix;
    return std::nullopt;
}

std::optional<RenameOptions::LetterCase> RenameOptions::letterCaseFromText(const std::string& value)
{
    // Compares with text() itself, so reading and writing share one spelling, and the match is
    // case-sensitive. A new letter case must be added to this list too, or its stored text will
    // not be read back.
    for (LetterCase letterCase : { LetterCase::unchanged, LetterCase::lowercase, LetterCase::uppercase, LetterCase::titleCase })
        if (text(letterCase) == value)
            return letterCase;
    return std::nullopt;
}

std::string RenameOptions::displayName(NumberPosition position)
{
    // Display names pass through actionsText and may change freely; the spellings from text() are
    // the stored form and may not.
    return actionsText(position == NumberPosition::prefix ? "Prefix" : "Suffix");
}

std::string RenameOptions::displayName(LetterCase letterCase)
{
    switch (letterCase) {
    case LetterCase::unchanged: return actionsText("Unchanged");
    case LetterCase::lowercase: return actionsText("Lowercase");
    case LetterCase::uppercase: return actionsText("Uppercase");
    case LetterCase::titleCase: return actionsText("Title Case");
    }
    return actionsText("Unchanged");
}

RenameError RenameError::invalid(const std::string& message)
{
    return RenameError(Case::invalid, actionsFormat("Cannot rename: %@", { message }), message);
}

RenameError RenameError::permission(const QUrl& folder)
{
    // The detail keeps the path in the file system's encoding, while the sentence gets it through
    // nameInSentence.
    const std::string path = QFile::encodeName(folder.toLocalFile()).toStdString();
    return RenameError(Case::permission,
        actionsFormat("Rename needs write access to %@. Choose that folder when prompted. No files were renamed.", { nameInSentence(path) }), path);
}

RenameError RenameError::failed(const std::string& reason)
{
    // The sentence tells the user that the old names are back, so this error fits only after every
    // item has been restored; otherwise rollbackFailed() applies.
    return RenameError(Case::failed, actionsFormat("Rename failed; original names were restored. %@", { reason }), reason);
}

RenameError RenameError::rollbackFailed(const std::string& reason, std::vector<std::string> recovery)
{
    // Two locations "a" and "b" become "a; b" in the sentence. The text is built before recovery
    // is moved into the error, where the list stays available entry by entry.
    std::string joined;
    for (std::size_t i = 0; i < recovery.size(); ++i)
        joined += (i == 0 ? "" : "; ") + recovery[i];
    return RenameError(Case::rollbackFailed,
        actionsFormat("Rename failed: %@. Some original names could not be restored. Recover these items manually: %@", { reason, joined }),
        reason, std::move(recovery));
}

}
