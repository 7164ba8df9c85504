#include "KivoActions/Upload/S3RequestBuilder.h"
#include "KivoActions/Upload/SigV4Signer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;
using namespace std::chrono;

namespace sigV4SignerTestLocal {

system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int ms = 0)
{
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss) + milliseconds(ms);
}

const SigV4Credentials exampleKeys { "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY" };

struct PublishedExample {
    const char* name;
    const char* method;
    const char* path;
    QueryPairs query;
    HeaderMap headers;
    const char* payloadHash;
    const char* signature;
};

class SigV4PublishedExamples : public testing::TestWithParam<PublishedExample> { };

}
using namespace sigV4SignerTestLocal;

// The worked examples of the published S3 signing documentation: any deviation
// in canonical form, scope or key derivation changes these signatures.
TEST_P(SigV4PublishedExamples, MatchesTheDocumentedSignature)
{
    const auto& example = GetParam();
    SigV4Signer signer { exampleKeys, "us-east-1", "s3" };
    auto result = signer.sign(example.method, example.path, example.query, example.headers, example.payloadHash, utc(2013, 5, 24));
    EXPECT_EQ(result.signature, example.signature) << result.canonicalRequest;
    EXPECT_EQ(result.authorization.rfind("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,SignedHeaders=", 0), 0u);
    EXPECT_EQ(result.authorization.find(exampleKeys.secretAccessKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Aws, SigV4PublishedExamples,
    testing::Values(
        PublishedExample { "GetObject", "GET", "/test.txt", {},
            { { "Host", "examplebucket.s3.amazonaws.com" }, { "Range", "bytes=0-9" },
                { "x-amz-content-sha256", SigV4Signer::emptyPayloadHash }, { "x-amz-date", "20130524T000000Z" } },
            SigV4Signer::emptyPayloadHash, "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41" },
        PublishedExample { "PutObject", "PUT", "/test%24file.text", {},
            { { "Host", "examplebucket.s3.amazonaws.com" }, { "Date", "Fri, 24 May 2013 00:00:00 GMT" },
                { "x-amz-date", "20130524T000000Z" }, { "x-amz-storage-class", "REDUCED_REDUNDANCY" },
                { "x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072" } },
            "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
            "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd" },
        PublishedExample { "GetLifecycle", "GET", "/", { { "lifecycle", "" } },
            { { "Host", "examplebucket.s3.amazonaws.com" }, { "x-amz-date", "20130524T000000Z" },
                { "x-amz-content-sha256", SigV4Signer::emptyPayloadHash } },
            SigV4Signer::emptyPayloadHash, "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543" },
        PublishedExample { "ListObjects", "GET", "/", { { "prefix", "J" }, { "max-keys", "2" } },
            { { "Host", "examplebucket.s3.amazonaws.com" }, { "x-amz-date", "20130524T000000Z" },
                { "x-amz-content-sha256", SigV4Signer::emptyPayloadHash } },
            SigV4Signer::emptyPayloadHash, "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SigV4Signer, CanonicalRequestLayout)
{
    SigV4Signer signer { exampleKeys, "auto", "s3" };
    auto result = signer.sign("PUT", "", {}, { { "host", "h" }, { "Content-Type", "  a   b  " }, { "x-amz-date", "20240101T000000Z" } },
        "hash", utc(2024, 1, 1));
    EXPECT_EQ(result.canonicalRequest, "PUT\n/\n\ncontent-type:a b\nhost:h\nx-amz-date:20240101T000000Z\n\ncontent-type;host;x-amz-date\nhash");
    EXPECT_EQ(result.stringToSign.substr(0, result.stringToSign.rfind('\n')),
        "AWS4-HMAC-SHA256\n20240101T000000Z\n20240101/auto/s3/aws4_request");
    EXPECT_EQ(result.signature.size(), 64u);
    EXPECT_EQ(result.signature.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SigV4Signer, HeaderValuesAreNormalised)
{
    auto headers = SigV4Signer::canonicalHeaders({ { "X-A", "  a   b  " }, { "X-B", "    " }, { "X-C", "a\tb" } });
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0], std::make_pair(std::string("x-a"), std::string("a b")));
    EXPECT_EQ(headers[1].second, "");
    EXPECT_EQ(headers[2].second, "a\tb");
}

TEST(SigV4Signer, UriEncoding)
{
    EXPECT_EQ(SigV4Signer::uriEncode("dir/a b+c.png", true), "dir/a%20b%2Bc.png");
    EXPECT_EQ(SigV4Signer::uriEncode("dir/a b+c.png", false), "dir%2Fa%20b%2Bc.png");
    EXPECT_EQ(SigV4Signer::uriEncode("\xC3\xA9*~-._", false), "%C3%A9%2A~-._");
}

TEST(SigV4Signer, CanonicalQuerySortsEncodedPairs)
{
    EXPECT_EQ(SigV4Signer::canonicalQuery({}), "");
    EXPECT_EQ(SigV4Signer::canonicalQuery({ { "uploads", "" } }), "uploads=");
    EXPECT_EQ(SigV4Signer::canonicalQuery({ { "b", "2" }, { "a", "z" }, { "a", "y" }, { "B", "1" } }), "B=1&a=y&a=z&b=2");
    EXPECT_EQ(SigV4Signer::canonicalQuery({ { "k", "dir/a b" } }), "k=dir%2Fa%20b");
}

TEST(SigV4Signer, TimestampIsUtcWhateverTheLocalZone)
{
    const char* previous = std::getenv("TZ");
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    EXPECT_EQ(SigV4Signer::amzDate(utc(2024, 1, 31, 23, 59, 59, 999)), "20240131T235959Z");
    if (previous)
        setenv("TZ", previous, 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SigV4Signer, EmptyPayloadHashIsTheDigestOfNothing)
{
    EXPECT_EQ(Sha256::hexOf(""), SigV4Signer::emptyPayloadHash);
    EXPECT_EQ(SigV4Signer::hex(Sha256::of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256HexPrintf(Sha256::of("abc")), SigV4Signer::hex(Sha256::of("abc")));
}

namespace {

S3RequestBuilder builderFor(const std::string& endpoint)
{
    return S3RequestBuilder { { endpoint, "b", "auto", exampleKeys }, [] { return utc(2024, 2, 3, 4, 5, 6); } };
}

}

struct BuilderCase {
    const char* name;
    const char* endpoint;
    std::optional<std::string> key;
    QueryPairs query;
    const char* url;
    const char* host;
};

class S3RequestBuilderUrls : public testing::TestWithParam<BuilderCase> { };

TEST_P(S3RequestBuilderUrls, PathStyleAddress)
{
    const auto& c = GetParam();
    auto request = builderFor(c.endpoint).request("GET", c.key, c.query, {}, SigV4Signer::emptyPayloadHash, 60);
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.header("host"), c.host);
    // The signed path is the one sent.
    auto path = std::string(c.url).substr(std::string(c.url).find('/', 8));
    path = path.substr(0, path.find('?'));
    SigV4Signer signer { exampleKeys, "auto", "s3" };
    HeaderMap headers;
    for (const auto& [name, value] : request.headers)
        if (name != "Authorization")
            headers[name] = value;
    EXPECT_EQ(request.header("Authorization"),
        signer.sign("GET", path, c.query, headers, SigV4Signer::emptyPayloadHash, utc(2024, 2, 3, 4, 5, 6)).authorization);
}

INSTANTIATE_TEST_SUITE_P(Cases, S3RequestBuilderUrls,
    testing::Values(BuilderCase { "Plain", "https://h.example", "k", {}, "https://h.example/b/k", "h.example" },
        BuilderCase { "TrailingSlashes", "https://h.example/prefix//", "k", {}, "https://h.example/prefix/b/k", "h.example" },
        BuilderCase { "KeyWithSpaces", "https://h.example", "dir/a b.png", {}, "https://h.example/b/dir/a%20b.png", "h.example" },
        BuilderCase { "NoKey", "https://h.example", std::nullopt, {}, "https://h.example/b", "h.example" },
        BuilderCase { "EmptyKey", "https://h.example", "", {}, "https://h.example/b/", "h.example" },
        BuilderCase { "LeadingSlashKey", "https://h.example", "/k", {}, "https://h.example/b//k", "h.example" },
        BuilderCase { "Uploads", "https://h.example", "k", { { "uploads", "" } }, "https://h.example/b/k?uploads=", "h.example" },
        BuilderCase { "DefaultPort", "https://h.example:443", "k", {}, "https://h.example/b/k", "h.example" },
        BuilderCase { "OtherPort", "https://h.example:8443", "k", {}, "https://h.example:8443/b/k", "h.example:8443" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(S3RequestBuilder, OwnHeadersReplaceGivenOnes)
{
    auto request = builderFor("https://h.example").request("PUT", "k", {},
        { { "host", "evil" }, { "x-amz-date", "x" }, { "x-amz-content-sha256", "y" }, { "If-None-Match", "*" } }, "abc", 60);
    EXPECT_EQ(request.header("host"), "h.example");
    EXPECT_EQ(request.header("x-amz-date"), "20240203T040506Z");
    EXPECT_EQ(request.header("x-amz-content-sha256"), "abc");
    EXPECT_EQ(request.header("If-None-Match"), "*");
    EXPECT_NE(request.header("Authorization").find("SignedHeaders=host;if-none-match;x-amz-content-sha256;x-amz-date"),
        std::string::npos)
        << request.header("Authorization");
}

TEST(S3RequestBuilder, DefaultPortRule)
{
    EXPECT_TRUE(S3RequestBuilder::isDefaultPort(443, "https"));
    EXPECT_TRUE(S3RequestBuilder::isDefaultPort(80, "http"));
    EXPECT_FALSE(S3RequestBuilder::isDefaultPort(443, "HTTPS"));
    EXPECT_FALSE(S3RequestBuilder::isDefaultPort(443, std::nullopt));
    EXPECT_FALSE(S3RequestBuilder::isDefaultPort(80, "https"));
}
