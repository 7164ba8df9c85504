/*
 * Interprets storage replies and sends the single-request upload. A reply goes through validate,
 * which returns quietly on success and otherwise throws the matching S3Error, reading its details
 * from the XML body with xmlValue. The XML reading is a plain text search for one tag, not a
 * parser.
 */
#include "KivoActions/Upload/S3Client.h"

#include <QMimeDatabase>
#include <QString>

namespace kivo {

namespace {

void s3ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

void S3Client::validate(const HttpResponse& response, const std::optional<std::string>& key)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return;
    if (status >= 300 && status <= 399)
        throw S3Error::unexpectedRedirect(status);
    // 412 answers the If-None-Match condition, so it means the name is taken. Callers that send no
    // such condition pass no key and get the general HTTP error.
    if (status == 412 && key)
        throw S3Error::objectExists(*key);
    throw S3Error::http(status, xmlValue("Code", response.body), xmlValue("Message", response.body));
}

// Returns the text of the first element with exactly this tag, at any depth. An opening tag with
// attributes doesn't match, and a missing closing tag counts as no value.
std::optional<std::string> S3Client::xmlValue(const std::string& name, std::string_view body)
{
    // Invalid UTF-8 becomes the replacement character, as the text is read.
    std::string text = QString::fromUtf8(body.data(), qsizetype(body.size())).toStdString();
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    auto start = text.find(open);
    if (start == std::string::npos)
        return std::nullopt;
    start += open.size();
    auto end = text.find(close, start);
    if (end == std::string::npos)
        return std::nullopt;
    std::string value = text.substr(start, end - start);
    s3ReplaceAll(value, "&quot;", "\"");
    s3ReplaceAll(value, "&apos;", "'");
    s3ReplaceAll(value, "&lt;", "<");
    s3ReplaceAll(value, "&gt;", ">");
    // The ampersand must come last: "&amp;lt;" stands for the text "&lt;", and decoding it first
    // would turn that into "<".
    s3ReplaceAll(value, "&amp;", "&");
    return value;
}

std::string S3Client::contentType(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (extension.size() > 1) {
        static const QMimeDatabase database;
        // Only the extension is matched, behind a made-up base name, so the file itself is not
        // opened. An extension with no match falls to the general binary type.
        const auto types = database.mimeTypesForFileName(QStringLiteral("file") + QString::fromStdString(extension));
        for (const auto& type : types) {
            if (type.isValid() && !type.isDefault())
                return type.name().toStdString();
        }
    }
    return "application/octet-stream";
}

void S3Client::putObject(const std::string& key, const std::string& contentType, const std::string& uploadID,
    std::string_view data, const ByteProgress& progress, const CancellationToken& cancellation) const
{
    HeaderMap headers {
        { "Content-Type", contentType },
        { "If-None-Match", "*" },
        { uploadIDHeader, uploadID },
    };
    auto response = withRetries("PUT", key, {}, headers, data, true, progress, cancellation);
    validate(response, key);
}

}
