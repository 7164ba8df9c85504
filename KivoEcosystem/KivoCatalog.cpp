/*
 * Loads the product list from JSON and builds web addresses from it. load() reads a file, parses
 * it with a bounded parser and turns each element into a descriptor, reporting any failure as
 * KivoCatalogError. products() runs that once on the bundled resource and keeps either the list or
 * the error text for the rest of the process. productPageURL() looks a product up there and puts
 * the language prefix before its path.
 */
#include "KivoEcosystem/KivoCatalog.h"

#include "Platform/BoundedJson.h"
#include "Platform/Log.h"

#include <QFile>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <mutex>
#include <variant>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initEcosystemResources()
{
    Q_INIT_RESOURCE(KivoEcosystem);
}

namespace kivo {

namespace {

using nlohmann::json;

// Compares the text with rawValue() of each candidate, so the spelling lives in one place. A value
// left out of the array passed in is rejected as unknown.
template<class E, std::size_t N>
E parseRaw(const json& value, const char* key, const std::array<E, N>& all)
{
    if (!value.is_string())
        throw std::invalid_argument(std::string("not a string: ") + key);
    for (auto candidate : all)
        if (value.get<std::string>() == rawValue(candidate))
            return candidate;
    throw std::invalid_argument(std::string("unknown value for ") + key);
}

// A missing key and an explicit null both give nothing; any other type than a string throws.
std::optional<std::string> optionalText(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("not a string: ") + key);
    return it->get<std::string>();
}

}

json KivoProductDescriptor::toJson() const
{
    json out = { { "id", rawValue(id) }, { "kind", rawValue(kind) }, { "status", rawValue(status) },
        { "productPath", productPath }, { "minimumBridgeVersion", minimumBridgeVersion } };
    // Optional fields without a value are left out rather than written as null. fromJson() reads
    // both the same way.
    if (bundleID)
        out["bundleID"] = *bundleID;
    if (urlScheme)
        out["urlScheme"] = *urlScheme;
    if (downloadPath)
        out["downloadPath"] = *downloadPath;
    return out;
}

// Required keys go through at(), which throws when one is missing. Keys not asked for are ignored,
// so a catalogue may carry extra ones. load() catches every std::exception, so its callers see one
// error type.
KivoProductDescriptor KivoProductDescriptor::fromJson(const json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("descriptor is not an object");
    KivoProductDescriptor d;
    d.id = parseRaw(object.at("id"), "id", allKivoProducts);
    d.kind = parseRaw(object.at("kind"), "kind",
        std::array { KivoProductKind::host, KivoProductKind::embeddedModule, KivoProductKind::standaloneApp });
    d.status = parseRaw(object.at("status"), "status",
        std::array { KivoReleaseStatus::available, KivoReleaseStatus::beta, KivoReleaseStatus::comingSoon });
    d.bundleID = optionalText(object, "bundleID");
    d.urlScheme = optionalText(object, "urlScheme");
    if (!object.at("productPath").is_string())
        throw std::invalid_argument("productPath is not a string");
    d.productPath = object.at("productPath").get<std::string>();
    d.downloadPath = optionalText(object, "downloadPath");
    if (!object.at("minimumBridgeVersion").is_number_integer())
        throw std::invalid_argument("minimumBridgeVersion is not an integer");
    d.minimumBridgeVersion = object.at("minimumBridgeVersion").get<std::int64_t>();
    return d;
}

std::vector<KivoProductDescriptor> KivoCatalog::load(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        throw KivoCatalogError("The file doesn't exist.");
    if (!file.open(QIODevice::ReadOnly))
        throw KivoCatalogError("The file couldn't be read.");
    auto bytes = file.readAll().toStdString();
    try {
        json array = parseBoundedJson(bytes);
        if (!array.is_array())
            throw std::invalid_argument("catalogue is not an array");
        // One bad element throws out of the loop, so the list is complete or not returned at all.
        std::vector<KivoProductDescriptor> products;
        for (const auto& element : array)
            products.push_back(KivoProductDescriptor::fromJson(element));
        return products;
    } catch (const std::exception& error) {
        throw KivoCatalogError(std::string("The data couldn't be read: ") + error.what());
    }
}

std::vector<KivoProductDescriptor> KivoCatalog::products()
{
    static std::once_flag once;
    static std::variant<std::vector<KivoProductDescriptor>, std::string> outcome;
    // The error is caught inside the lambda because call_once counts a call that throws as not
    // done, and the next caller would load again. Concurrent first callers wait here until the
    // outcome is set.
    std::call_once(once, [] {
        initEcosystemResources();
        try {
            outcome = load(resourcePath);
        } catch (const std::exception& error) {
            outcome = std::string(error.what());
        }
    });
    if (auto* error = std::get_if<std::string>(&outcome))
        throw KivoCatalogError(*error);
    // Returns a copy, so callers can't change the cached list.
    return std::get<std::vector<KivoProductDescriptor>>(outcome);
}

// Splits the tag and maps its language to a site section. "zh-Hant-HK" gives script "Hant" and so
// "/zh-tw"; "zh-CN" matches neither test and gives the empty prefix. The comparison is
// case-sensitive.
std::string KivoCatalog::languagePrefix(const std::string& localeName)
{
    if (localeName.empty())
        return "";
    // Tags are language[-Script][-REGION]; underscores count as hyphens.
    std::vector<std::string> parts;
    std::string current;
    for (char c : localeName) {
        if (c == '-' || c == '_') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    const std::string& language = parts[0];
    std::optional<std::string> script, region;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Parts are told apart by length alone: the first with 4 characters is the script, the
        // first with 2 or 3 the region. Other parts are skipped.
        if (parts[i].size() == 4 && !script)
            script = parts[i];
        else if ((parts[i].size() == 2 || parts[i].size() == 3) && !region)
            region = parts[i];
    }
    if (language == "vi")
        return "/vi";
    if (language == "ja")
        return "/ja";
    if (language == "ko")
        return "/ko";
    if (language == "zh") {
        if (script && *script == "Hant")
            return "/zh-tw";
        // The region counts even with another script, so "zh-Hans-TW" also gives "/zh-tw".
        if (region && *region == "TW")
            return "/zh-tw";
    }
    return "";
}

// Doesn't pass on catalogue errors: both a failed load and a product not listed are logged and end
// at the front page, still with the language prefix.
std::string KivoCatalog::productPageURL(KivoProductID product, const std::string& localeName)
{
    static const Logger log("app.kivo.ecosystem", "catalog");
    try {
        for (const auto& descriptor : products())
            if (descriptor.id == product)
                return std::string(siteBase) + languagePrefix(localeName) + descriptor.productPath;
        log.fault(std::string("catalogue lists no product ") + rawValue(product));
    } catch (const std::exception& error) {
        log.fault(std::string("catalogue unavailable: ") + error.what());
    }
    return std::string(siteBase) + languagePrefix(localeName) + "/";
}

}
