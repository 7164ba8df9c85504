/*
 * Checks how S3Client interprets storage answers and how S3Error words them, by calling static
 * functions and comparing values, with no transport involved. Status validation, XML reading and
 * content types each have a test of their own. The message texts run as a parameterised suite, one
 * test per MessageCase.
 */
#include "ScriptedTransport.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

TEST(S3Responses, StatusValidation)
{
    // A 2xx with an empty body passes.
    EXPECT_NO_THROW(S3Client::validate(answer(204), "k"));
    try {
        // A redirect is an error in its own right, even with a Location to follow.
        S3Client::validate(answer(301, {}, { { "Location", "https://elsewhere" } }), "k");
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::unexpectedRedirect(301));
    }
    try {
        S3Client::validate(answer(412), "k");
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::objectExists("k"));
    }
    try {
        // Without a key there is no object to name, so the same 412 stays a plain HTTP error with
        // its code and message.
        S3Client::validate(errorDocument(412, "PreconditionFailed", "no"), std::nullopt);
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::http(412, "PreconditionFailed", "no"));
    }
}

TEST(S3Responses, XmlValueIsReadAsText)
{
    EXPECT_EQ(S3Client::xmlValue("Message", "<Error><Code>AccessDenied</Code><Message>a &amp; b</Message></Error>"), "a & b");
    // Entities are decoded exactly once: "&amp;lt;" becomes "&lt;" and must not go on to become
    // "<".
    EXPECT_EQ(S3Client::xmlValue("M", "<M>&amp;lt;&quot;&apos;&gt;</M>"), "&lt;\"'>");
    // An empty element yields an empty string, while one that can't be read yields nullopt.
    // Callers can tell the two apart.
    EXPECT_EQ(S3Client::xmlValue("Code", "<Code></Code>"), "");
    // Only the bare opening tag matches; one with an attribute counts as absent, as does an
    // element that is never closed.
    EXPECT_EQ(S3Client::xmlValue("Code", "<Code a=\"1\">x</Code>"), std::nullopt);
    EXPECT_EQ(S3Client::xmlValue("Code", "<Code>x"), std::nullopt);
    EXPECT_EQ(S3Client::xmlValue("UploadId", "<UploadId>first</UploadId><UploadId>second</UploadId>"), "first");
}

// Only the extension counts, and these files aren't created here. A missing or unknown extension
// falls back to application/octet-stream.
TEST(S3Responses, ContentTypeFromTheExtension)
{
    EXPECT_EQ(S3Client::contentType("/tmp/shot.png"), "image/png");
    EXPECT_EQ(S3Client::contentType("/tmp/clip.mp4"), "video/mp4");
    EXPECT_EQ(S3Client::contentType("/tmp/README"), "application/octet-stream");
    EXPECT_EQ(S3Client::contentType("/tmp/data.unknownext"), "application/octet-stream");
}

// The name becomes part of the GoogleTest test name, so it must be unique in the suite and hold
// only letters, digits and underscores.
struct MessageCase {
    const char* name;
    S3Error error;
    std::string text;
};

class S3ErrorMessages : public testing::TestWithParam<MessageCase> { };

TEST_P(S3ErrorMessages, ReadAsTheUserSeesThem)
{
    EXPECT_EQ(GetParam().error.errorDescription(), GetParam().text);
    // what() has to carry the same text, so code that catches only std::exception shows the same
    // message.
    EXPECT_EQ(std::string(GetParam().error.what()), GetParam().text);
}

// A known error code outranks the status: a bare 403 reads as access denied, but 403 with
// SignatureDoesNotMatch blames the secret. Names are wrapped in the isolates U+2068 and U+2069. An
// override left open inside a name, U+202E, is closed with U+202C before the isolate ends.
INSTANTIATE_TEST_SUITE_P(Cases, S3ErrorMessages,
    testing::Values(
        MessageCase { "Forbidden", S3Error::http(403, std::nullopt, std::nullopt), "Access denied (HTTP 403). Check the access key, secret and bucket permissions." },
        MessageCase { "NoSuchBucketAt400", S3Error::http(400, "NoSuchBucket", "x"), "Bucket not found (HTTP 404). Check the bucket name and endpoint." },
        MessageCase { "Signature", S3Error::http(403, "SignatureDoesNotMatch", "x"), "Secret access key does not match the access key ID. Check Upload Settings." },
        MessageCase { "Region", S3Error::http(400, "AuthorizationHeaderMalformed", std::nullopt), "Wrong region or endpoint for this bucket (HTTP 400). Check Upload Settings." },
        MessageCase { "GenericWithDetail", S3Error::http(500, "InternalError", "We broke"), "Storage returned HTTP 500 \u2014 InternalError: We broke" },
        MessageCase { "GenericBare", S3Error::http(500, std::nullopt, std::nullopt), "Storage returned HTTP 500." },
        MessageCase { "MessageOnly", S3Error::http(418, std::nullopt, "teapot"), "Storage returned HTTP 418 \u2014 teapot" },
        // The user's names stand apart from the sentence: an override in one
        // ends inside it, and a Hebrew one does not carry the full stop away.
        MessageCase { "Changed", S3Error::fileChanged("Rechnung \u202evom.a"), "\"\u2068Rechnung \u202evom.a\u202c\u2069\" changed while uploading." },
        MessageCase { "Collisions", S3Error::tooManyNameCollisions("\u05d3\u05d5\u05d7.pdf"), "Could not find a free object name for \"\u2068\u05d3\u05d5\u05d7.pdf\u2069\"." },
        MessageCase { "Exists", S3Error::objectExists("dir/a.png"), "An object named \"\u2068dir/a.png\u2069\" already exists." },
        MessageCase { "Redirect", S3Error::unexpectedRedirect(307), "Unexpected redirect (HTTP 307) from the storage endpoint. Nothing was sent elsewhere. Check the endpoint and region." },
        MessageCase { "Insecure", S3Error::insecureEndpoint(), "The storage endpoint must use https://." }),
    [](const auto& info) { return std::string(info.param.name); });

// An absent message isn't equal to a present one, so the comparisons in the other tests also check
// that the detail was kept.
TEST(S3ErrorEquality, MessagePresenceMatters)
{
    EXPECT_NE(S3Error::http(500, "X", "m"), S3Error::http(500, "X", std::nullopt));
    EXPECT_EQ(S3Error::http(500, "X", "m"), S3Error::http(500, "X", "m"));
}
