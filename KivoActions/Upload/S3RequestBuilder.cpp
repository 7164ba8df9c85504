/*
 * Builds one signed HTTP request for a bucket from a method, key, query and headers. The endpoint
 * text is split into its pieces, and bucket and key are appended to its path. The same encoded
 * path, query and host then go into both the URL and the signature, because the storage recomputes
 * the signature from what it receives. A change to any of them after signing would make it refuse
 * the request.
 */
#include "KivoActions/Upload/S3RequestBuilder.h"

#include <QUrl>

namespace kivo {

bool S3RequestBuilder::isDefaultPort(int port, const std::optional<std::string>& scheme)
{
    if (!scheme)
        return false;
    return (port == 443 && *scheme == "https") || (port == 80 && *scheme == "http");
}

HttpRequest S3RequestBuilder::request(const std::string& method, const std::optional<std::string>& key,
    const QueryPairs& query, const HeaderMap& headers, const std::string& payloadHash, double timeoutSeconds) const
{
    QUrl endpoint(QString::fromStdString(configuration.endpoint));

    std::string path = endpoint.path(QUrl::FullyEncoded).toStdString();
    // Trailing slashes go so that a prefix "/s3/" gives "/s3/bucket" and not "/s3//bucket".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += "/" + SigV4Signer::uriEncode(configuration.bucket, false);
    if (key)
        path += "/" + SigV4Signer::uriEncode(*key, true);

    std::string queryString = SigV4Signer::canonicalQuery(query);

    std::string host = endpoint.host(QUrl::FullyEncoded).toStdString();
    std::optional<std::string> scheme;
    if (!endpoint.scheme().isEmpty())
        scheme = endpoint.scheme().toStdString();
    int port = endpoint.port(-1);
    // HTTP clients leave the scheme's default port out of the Host header, so the signed host must
    // leave it out too.
    if (port >= 0 && !isDefaultPort(port, scheme))
        host += ":" + std::to_string(port);
    // An IPv6 literal must keep its brackets in the URL and the host header.
    if (host.find(':') != std::string::npos && host.find(':') != host.rfind(':') && host.front() != '[') {
        // QUrl returns an IPv6 host without brackets. "::1" with port 9000 arrives here as
        // "::1:9000"; the last colon starts the port, giving "[::1]:9000".
        auto portAt = port >= 0 && !isDefaultPort(port, scheme) ? host.rfind(':') : std::string::npos;
        std::string address = portAt == std::string::npos ? host : host.substr(0, portAt);
        host = "[" + address + "]" + (portAt == std::string::npos ? "" : host.substr(portAt));
    }

    std::string url = scheme.value_or("https") + "://" + host + path;
    if (!queryString.empty())
        url += "?" + queryString;

    auto instant = now ? now() : std::chrono::system_clock::now();

    HeaderMap signedHeaders = headers;
    signedHeaders["x-amz-date"] = SigV4Signer::amzDate(instant);
    signedHeaders["x-amz-content-sha256"] = payloadHash;
    signedHeaders["host"] = host;

    SigV4Signer signer { configuration.credentials, configuration.region, "s3" };
    auto signature = signer.sign(method, path, query, signedHeaders, payloadHash, instant);

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    for (const auto& [name, value] : signedHeaders)
        request.headers.emplace_back(name, value);
    // Added last, as it holds the signature over the headers above and can't be part of them.
    request.headers.emplace_back("Authorization", signature.authorization);
    return request;
}

}
