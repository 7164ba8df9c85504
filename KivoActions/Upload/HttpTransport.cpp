/*
 * Finds headers by name without regard to case; the first match wins. An absent header gives an
 * empty string for a request and nullopt for a response.
 */
#include "KivoActions/Upload/HttpTransport.h"

#include <strings.h>

namespace kivo {

namespace {
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}

std::string HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

}
