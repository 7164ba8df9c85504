#pragma once

#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Recipes/RecipeError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// An operation whose options can be set directly, with a value of its own
// options type: a copy of the operation that carries them. It does not throw
// (an operation that checks its values does so where the options are decoded).
//
// A mixin beside FileOperation (an engine class derives from both, or from
// RecipeOperation and this), so that one class never holds two FileOperation
// bases.
template <typename OptionsType>
class ConfigurableOperation {
public:
    using Options = OptionsType;
    virtual ~ConfigurableOperation() = default;
    virtual std::shared_ptr<FileOperation> configuredWith(const Options& options) const = 0;
};

// The option coding every engine with options follows (an Options type with
// nlohmann::json to_json and from_json): the options as a JSON object with
// sorted keys, and back.
namespace RecipeOptionsCoding {

// Why bytes did not decode, as a sentence for the recipe's error.
std::string decodingFailure(const std::exception& error);
// The bytes parsed as JSON with the nesting bound; throws RecipeError::invalidOptions.
nlohmann::json parse(const std::vector<std::uint8_t>& optionsData, const std::string& operationID);

template <typename Options>
std::vector<std::uint8_t> encode(const Options& options)
{
    const std::string text = nlohmann::json(options).dump(); // nlohmann::json keeps its keys sorted
    return { text.begin(), text.end() };
}

// Version 1 only (else unsupportedOptionsVersion), then the options decoded
// (else invalidOptions with the decoder's reason).
template <typename Options>
Options decode(const std::vector<std::uint8_t>& optionsData, std::int64_t version, const std::string& operationID)
{
    if (version != 1)
        throw RecipeError::unsupportedOptionsVersion(operationID, version);
    nlohmann::json json = parse(optionsData, operationID);
    try {
        return json.get<Options>();
    } catch (const std::exception& error) {
        throw RecipeError::invalidOptions(operationID, decodingFailure(error));
    }
}

// RecipeOperation::configured of a ConfigurableOperation: decode, then configuredWith.
template <typename Operation>
std::shared_ptr<FileOperation> configured(const Operation& operation, const std::vector<std::uint8_t>& optionsData, std::int64_t version)
{
    return operation.configuredWith(decode<typename Operation::Options>(optionsData, version, operation.descriptor().id));
}

}

}
