/*
 * Pins down how a step is identified: the row key text it is stored under, the object key its
 * upload gets, its JSON form and the digest of its input file. The key tests start from a sample
 * key and change single fields to see which of the texts follow. The digest tests write small
 * files to a temporary folder and also cover a missing file, a cancelled read and a file swapped
 * at its path.
 */
#include "WorkflowTestSupport.h"

#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/UploadSettings.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <vector>

using namespace kivo;
using namespace kivo::test;

namespace {

UploadSettings prefixed(const std::string& pathPrefix)
{
    UploadSettings settings;
    settings.pathPrefix = pathPrefix;
    return settings;
}


// The step ID holds a slash and a non-ASCII letter on purpose, so that the fixed row key below
// also settles how both are written.
StepKey keyWithoutDestination()
{
    auto key = sampleKey("shots/caf\u00e9");
    key.destinationHash.reset();
    return key;
}

// Sibling apps find steps by these exact bytes; a change here loses every stored step.
TEST(StepKeyText, RowKeyBytesAreFixed)
{
    auto row = keyWithoutDestination().rowKey();
    // Members are in alphabetical order, the slash is escaped, the accented letter stays as it is,
    // and an absent destination hash has no member at all.
    EXPECT_EQ(row,
        "{\"inputSHA256\":\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\"operationID\":\"upload.r2\","
        "\"operationVersion\":1,\"optionsHash\":\"opts\",\"schema\":1,\"stepID\":\"shots\\/caf\u00e9\","
        "\"workflowID\":\"6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182\"}");
    EXPECT_EQ(Sha256::hexOf(row), "be14ff1b17feba778719ddcdef29ae520c0aa933c19141d2017d2d40a96b5836");
}

// Keys that differ in one field each, asked for in turn on one thread, each get
// the row key a fresh thread makes for them: none is answered with another's.
TEST(StepKeyText, KeysAskedForInTurnEachGetTheirOwnRowKey)
{
    std::vector<StepKey> keys(9, sampleKey());
    keys[1].workflowID = "00000000-0000-0000-0000-000000000001";
    keys[2].stepID = "other";
    keys[3].operationID = "upload.filebin";
    keys[4].operationVersion = 2;
    keys[5].inputSHA256 = std::string(64, '0');
    keys[6].optionsHash = "opts2";
    keys[7].destinationHash.reset();
    keys[8].schema = 2;
    std::vector<std::string> fresh;
    // Each key is computed on a new thread, where no per-thread state from an earlier key can
    // exist. Calling get at once runs the threads one after another.
    for (const auto& key : keys)
        fresh.push_back(std::async(std::launch::async, [&key] { return key.rowKey(); }).get());
    // The second round returns to each key after all the others were asked for, and the repeated
    // call asks twice in a row, so a remembered answer is tested both after a change of key and
    // without one.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].rowKey(), fresh[i]) << "key " << i << ", round " << round;
            EXPECT_EQ(keys[i].rowKey(), fresh[i]) << "key " << i << " asked again";
        }
    // Without this check, a field missing from the row key would go unnoticed, because both sides
    // above would lack it alike.
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_NE(fresh[i], fresh[0]) << "key " << i;
}

TEST(StepKeyText, AbsentAndEmptyDestinationDifferOnlyInTheRowKey)
{
    auto absent = keyWithoutDestination();
    auto empty = absent;
    empty.destinationHash = "";
    EXPECT_NE(absent, empty);
    EXPECT_NE(absent.rowKey(), empty.rowKey());
    // Finding the text at position 0 means the row key starts with it. An empty hash is written
    // out, while an absent one is omitted.
    EXPECT_EQ(empty.rowKey().rfind("{\"destinationHash\":\"\",", 0), 0u);
    EXPECT_EQ(absent.objectKey("a.png", prefixed("")), empty.objectKey("a.png", prefixed("")));
}

TEST(StepKeyText, ObjectKeyIsLowerCaseIdDigestAndName)
{
    auto key = keyWithoutDestination();
    EXPECT_EQ(key.objectKey("Shot 1.png", prefixed("")),
        "6f1c3e2a-9b4d-4c1e-8a2b-3d4e5f607182/b05f2ae76cb27d3251890370a6797b3cdf6487ec3e5473381f424817c67debdf/Shot 1.png");
    // White space and slashes around the prefix are trimmed, so this one becomes "team". A prefix
    // of only a slash or blanks vanishes entirely and leaves no leading slash.
    EXPECT_EQ(key.objectKey("a.png", prefixed(" /team/ \n")).rfind("team/6f1c3e2a-", 0), 0u);
    EXPECT_EQ(key.objectKey("a.png", prefixed("/")).rfind("6f1c3e2a-", 0), 0u);
    EXPECT_EQ(key.objectKey("a.png", prefixed("   ")).rfind("6f1c3e2a-", 0), 0u);
    // Decomposed "é" in the name comes out composed.
    EXPECT_NE(key.objectKey("cafe\u0301.png", prefixed("")).find("caf\u00e9.png"), std::string::npos);
}

TEST(StepKeyText, JsonRoundTripKeepsTheKey)
{
    auto key = sampleKey();
    EXPECT_EQ(StepKey::fromJson(key.toJson()), key);
    // Parsing brings the workflow ID to upper case, so either spelling gives the same key. Text
    // that is not a UUID is rejected.
    auto lower = key.toJson();
    lower["workflowID"] = "6f1c3e2a-9b4d-4c1e-8a2b-3d4e5f607182";
    EXPECT_EQ(StepKey::fromJson(lower).workflowID, key.workflowID);
    lower["workflowID"] = "not-a-uuid";
    EXPECT_ANY_THROW(StepKey::fromJson(lower));
}

class InputDigestTest : public testing::Test {
protected:
    TemporaryFolder folder;
};

TEST_F(InputDigestTest, DigestsOfEmptyAndOneMebibyteFiles)
{
    auto empty = folder.write("empty", "");
    EXPECT_EQ(StepKey::inputDigest(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string mebibyte(1 << 20, 'k');
    auto big = folder.write("big", mebibyte);
    EXPECT_EQ(StepKey::inputDigest(big), Sha256::hexOf(mebibyte));
}

TEST_F(InputDigestTest, MissingFileIsTheFileSystemsError)
{
    // Catching std::system_error also covers std::filesystem::filesystem_error, which derives from
    // it.
    EXPECT_THROW(StepKey::inputDigest(folder / "missing"), std::system_error);
}

TEST_F(InputDigestTest, CancelledBeforeReadingEndsWithCancellation)
{
    auto file = folder.write("f", "x");
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(StepKey::inputDigest(file, token), WorkflowCancelled);
}

TEST_F(InputDigestTest, FileReplacedAtItsPathIsNotTheSameInput)
{
    auto file = folder.write("f", "same");
    auto before = StepKey::FileState::ofFile(file);
    // The second file is written while the first still exists, so they are two distinct files.
    // Their bytes and length are equal, so the file state has to tell them apart by something
    // else.
    folder.write("g", "same");
    std::filesystem::rename(folder / "g", file);
    EXPECT_NE(StepKey::FileState::ofFile(file), before);
    // The digest itself sees a stable file again and succeeds on the new one.
    EXPECT_EQ(StepKey::inputDigest(file), Sha256::hexOf("same"));
}

}
