/*
 * Declares a single error type that covers every recipe failure, told apart by a case value and
 * not by subclasses. Named factories are the way to create one, since the constructor is private;
 * handlers then read the case and its payload through the accessors.
 */
#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// The one error of recipes, their validation and their store. Its message is
// localized when the error is made.
class RecipeError : public Error {
public:
    enum class Case {
        unknownOperation,
        unavailableCodec,
        unsupportedOptionsVersion,
        invalidOptions,
        unsupportedSchema,
        invalidStepCount,
        incompatibleStep,
        ineligibleChainStep,
        unknownOutputType,
        unsupportedStoreVersion,
        emptySelection,
        invalidPresetName,
        unreadableStore,
    };

    // Each factory takes just the payload its case needs, which keeps a case from being paired
    // with the wrong fields.
    static RecipeError unknownOperation(const std::string& id);
    static RecipeError unavailableCodec(const std::string& id);
    static RecipeError unsupportedOptionsVersion(const std::string& operationID, std::int64_t version);
    static RecipeError invalidOptions(const std::string& operationID, const std::string& reason);
    static RecipeError unsupportedSchema(std::int64_t version);
    static RecipeError invalidStepCount(std::int64_t count);
    static RecipeError incompatibleStep(int index, const std::string& operationID);
    static RecipeError ineligibleChainStep(const std::string& id);
    static RecipeError unknownOutputType(const std::string& id);
    static RecipeError unsupportedStoreVersion(std::int64_t version);
    static RecipeError emptySelection();
    static RecipeError invalidPresetName();
    static RecipeError unreadableStore();

    Case errorCase() const { return m_case; }
    const std::string& text() const { return m_text; }     // the identifier or reason payload
    std::int64_t number() const { return m_number; }       // the version, count or index payload

    // The message is left out, so two errors with the same case and payload are equal even if they
    // were worded in different languages.
    bool operator==(const RecipeError& other) const
    {
        return m_case == other.m_case && m_text == other.m_text && m_reason == other.m_reason && m_number == other.m_number;
    }

private:
    // The defaults matter for equality: cases without a payload always carry the same empty
    // strings and zero.
    RecipeError(Case errorCase, std::string message, std::string text = {}, std::string reason = {}, std::int64_t number = 0)
        : Error(std::move(message)), m_case(errorCase), m_text(std::move(text)), m_reason(std::move(reason)), m_number(number)
    {
    }
    Case m_case;
    std::string m_text;
    // Set only by invalidOptions; it has no accessor of its own.
    std::string m_reason;
    std::int64_t m_number;
};

}
