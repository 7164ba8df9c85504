/*
 * Checks that the store of recent entries survives restarts, damage, failing reads and writes, and
 * a process that dies in the middle of a write. Entries live in one folder each under shots or
 * copied, and index.json lists them. Most tests store entries through one disk object, alter the
 * files directly, then load through a new object, which stands for the next launch of the app.
 * Loading is where repair and pruning show, so tests inspect both the returned records and the
 * files left behind. The crash cases run the write in a helper process and examine its folder
 * afterwards.
 */
#include "KivoVeskApp/Recent/VeskRecentDisk.h"
#include "KivoVeskApp/Recent/VeskRecentError.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/VeskDocumentArchive.h"
#include "RecentTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::documentOf;
using test::makeRecord;

class RecentDiskTest : public ::testing::Test {
protected:
    // A subfolder of the temporary folder, which leaves room beside it for targets that lie
    // outside the store.
    fs::path root() const { return m_folder / "Recent"; }
    // Does not load, so a test can first set a read fault. A second object on the same root knows
    // only what was written to disk.
    std::unique_ptr<VeskRecentDisk> makeDisk() const { return std::make_unique<VeskRecentDisk>(root()); }

    // Parses the file itself instead of asking a disk object, so it shows what was really stored.
    // A missing or broken file makes the parse throw and fails the test.
    nlohmann::json index() const
    {
        std::ifstream in(root() / "index.json");
        return nlohmann::json::parse(in);
    }

    // Stores entries through a first disk, as an earlier run of the app did.
    std::vector<VeskRecentRecord> storeEntries(int count)
    {
        auto disk = makeDisk();
        disk->load();
        std::vector<VeskRecentRecord> records;
        for (int i = 0; i < count; ++i) {
            // Dates rise with the position, so the last stored entry is the newest and comes first
            // after a load.
            auto record = makeRecord(1000 + i);
            disk->add(record, documentOf(40, 30, QColor(10 * i, 0, 0)), std::nullopt);
            records.push_back(record);
        }
        return records;
    }

    // Mirrors the layout of the store: captures lie under shots and the other entries under
    // copied, in a folder named by the id.
    fs::path entryPath(const VeskRecentRecord& record) const
    {
        return root() / (record.isCapture() ? "shots" : "copied") / record.idString();
    }

    static void folderWrite(const fs::path& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::trunc | std::ios::binary);
        out << bytes;
    }

    void writeIndex(const std::string& text) const
    {
        std::ofstream out(root() / "index.json", std::ios::trunc | std::ios::binary);
        out << text;
    }

    test::TemporaryFolder m_folder;
};

TEST_F(RecentDiskTest, FirstStartCreatesFoldersAndAnEmptyVersionTwoIndex)
{
    auto disk = makeDisk();
    auto loaded = disk->load();
    EXPECT_TRUE(loaded.records.empty());
    EXPECT_TRUE(fs::is_directory(root() / "shots"));
    EXPECT_TRUE(fs::is_directory(root() / "copied"));
    EXPECT_EQ(index(), nlohmann::json::parse(R"({"version":2,"entries":[]})"));
    // The mask drops everything but the permission bits. What is left must be 0700, so other users
    // cannot look into the store.
    EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RecentDiskTest, AddedEntriesReadBackWithThumbnailsNewestFirstAtMostFive)
{
    auto stored = storeEntries(6);
    auto disk = makeDisk();
    auto loaded = disk->load();
    ASSERT_EQ(loaded.records.size(), 5u);
    // With six entries stored and five kept, position 0 is stored[5] and position 4 is stored[1].
    // The oldest, stored[0], has dropped out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loaded.records[i].id, stored[5 - i].id);
    EXPECT_FALSE(fs::exists(entryPath(stored[0]))) << "the sixth entry's folder is pruned";
    ASSERT_EQ(loaded.thumbnails.size(), 5u);
    auto size = PngCodec::declaredSize(loaded.thumbnails.at(stored[5].id));
    ASSERT_TRUE(size);
    // Thumbnails are 100 x 100 whatever the picture's shape, here 40 x 30.
    EXPECT_EQ(*size, QSize(100, 100));
    auto document = disk->loadDocument(loaded.records.front());
    EXPECT_EQ(document.layers.front().image.size(), QSize(40, 30));
    // The index's keys keep their order and optional keys are left out.
    std::ifstream in(root() / "index.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // A reverse search from position 0 can match only at the very start, so this is a test of the
    // file's first characters.
    EXPECT_EQ(text.rfind(R"({"version":2,"entries":[{"id":")", 0), 0u) << text;
    EXPECT_EQ(text.find("title"), std::string::npos);
}

struct CorruptIndexCase {
    const char* name;
    std::string text;
};

class RecentDiskCorruptIndexTest : public RecentDiskTest, public ::testing::WithParamInterface<CorruptIndexCase> { };

// Content that can never become readable is treated as lost: the index is written anew, and the
// folders it no longer lists go with it. Compare the transient errors below, which must keep
// everything.
TEST_P(RecentDiskCorruptIndexTest, AReallyCorruptIndexIsReplacedAndItsFoldersPruned)
{
    auto stored = storeEntries(2);
    writeIndex(GetParam().text);
    auto disk = makeDisk();
    EXPECT_TRUE(disk->load().records.empty());
    EXPECT_EQ(index()["entries"].size(), 0u);
    EXPECT_FALSE(fs::exists(entryPath(stored[0])));
    EXPECT_FALSE(fs::exists(entryPath(stored[1])));
}

// The last case is one byte over the size limit. A separate test covers an index of exactly the
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, RecentDiskCorruptIndexTest,
    ::testing::Values(CorruptIndexCase { "version3", R"({"version":3,"entries":[]})" },
        CorruptIndexCase { "version0", R"({"version":0,"entries":[]})" },
        CorruptIndexCase { "notJson", "{\"version\":2,\"entr" },
        CorruptIndexCase { "noEntries", R"({"version":2})" },
        CorruptIndexCase { "oversized", std::string(VeskRecentDisk::maximumIndexBytes + 1, ' ') }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecentDiskTest, OneUndecodableEntryCostsOnlyThatEntry)
{
    auto stored = storeEntries(2);
    auto json = index();
    // The index is newest first, so position 0 is stored[1]. That entry loses a required key, and
    // stored[0] must survive.
    json["entries"][0].erase("pixelWidth");
    writeIndex(json.dump());
    auto loaded = makeDisk()->load();
    ASSERT_EQ(loaded.records.size(), 1u);
    EXPECT_EQ(loaded.records[0].id, stored[0].id);
    EXPECT_FALSE(fs::exists(entryPath(stored[1])));
    EXPECT_TRUE(fs::exists(entryPath(stored[0])));
}

TEST_F(RecentDiskTest, AnIndexOfExactlyTheLimitIsRead)
{
    auto stored = storeEntries(1);
    std::string text = index().dump();
    // JSON allows trailing white space, so padding reaches the exact limit without changing the
    // content.
    text.append(std::size_t(VeskRecentDisk::maximumIndexBytes) - text.size(), ' ');
    writeIndex(text);
    EXPECT_EQ(makeDisk()->load().records.size(), 1u);
}

// Errors that may pass (a failing disk, a permission taken away for a moment)
// never cost the stored entries.
class RecentDiskTransientTest : public RecentDiskTest, public ::testing::WithParamInterface<std::errc> { };

TEST_P(RecentDiskTransientTest, ATransientReadErrorLeavesEveryEntryInPlace)
{
    auto stored = storeEntries(3);
    const std::string before = [&] { return index().dump(); }();
    auto disk = makeDisk();
    // Set before load, so the first read of the index already fails.
    disk->indexReadFaultForTesting = std::make_error_code(GetParam());
    EXPECT_TRUE(disk->load().records.empty());
    // Held means that the index could not be read and must not be overwritten. The empty list
    // above therefore says nothing about what is stored.
    EXPECT_TRUE(disk->isIndexHeld());
    for (const auto& record : stored)
        EXPECT_TRUE(fs::exists(entryPath(record)));
    EXPECT_EQ(index().dump(), before);

    // While the index still cannot be read, a new entry is refused rather than
    // written over the entries we could not see.
    auto fresh = makeRecord(5000);
    EXPECT_THROW(disk->add(fresh, documentOf(20, 20), std::nullopt), fs::filesystem_error);
    EXPECT_EQ(index().dump(), before);
    EXPECT_FALSE(fs::exists(entryPath(fresh)));

    // Once it reads again, the stored entries join the new one.
    disk->indexReadFaultForTesting.clear();
    // There is no new load in between: add itself has to read the index again, and the three
    // stored entries plus the new one make four.
    disk->add(fresh, documentOf(20, 20), std::nullopt);
    ASSERT_EQ(disk->records().size(), 4u);
    EXPECT_EQ(disk->records().front().id, fresh.id);
    for (const auto& record : stored)
        EXPECT_TRUE(fs::exists(entryPath(record)));
    EXPECT_EQ(makeDisk()->load().records.size(), 4u);
}

// Test names may hold only letters and digits, so each error code is turned into a plain word.
INSTANTIATE_TEST_SUITE_P(Errors, RecentDiskTransientTest,
    ::testing::Values(std::errc::io_error, std::errc::permission_denied, std::errc::resource_unavailable_try_again),
    [](const auto& info) {
        switch (info.param) {
        case std::errc::io_error:
            return std::string("IoError");
        case std::errc::permission_denied:
            return std::string("PermissionDenied");
        default:
            return std::string("TryAgain");
        }
    });

// A lost index costs the details only the index knew, not the entries: whole
// entry folders are listed again, and they stay listed after the next write and
// the next launch.
TEST_F(RecentDiskTest, AMissingIndexTakesBackWholeEntryFoldersAcrossLaunches)
{
    auto stored = storeEntries(2);
    auto copied = makeRecord(3000, std::nullopt);
    {
        auto disk = makeDisk();
        disk->load();
        disk->add(copied, documentOf(30, 20, Qt::green), std::nullopt);
    }
    fs::remove(root() / "index.json");
    // The name is a proper UUID, so only the content can show that this is not an entry.
    const fs::path broken = root() / "shots" / uuidText(QUuid::createUuid());
    fs::create_directories(broken);
    folderWrite(broken / "garbage", "not a package");

    auto disk = makeDisk();
    auto loaded = disk->load().records;
    EXPECT_EQ(loaded.size(), 3u);
    auto fresh = makeRecord(5000);
    disk->add(fresh, documentOf(20, 20), std::nullopt);
    // Drops the object first, so the next load depends on the files alone.
    disk.reset();

    auto relaunched = makeDisk()->load().records;
    std::vector<QUuid> ids;
    for (const auto& record : relaunched)
        ids.push_back(record.id);
    EXPECT_EQ(ids.size(), 4u);
    // Looks each id up instead of comparing lists, because the order after the recovery is not
    // what this test is about.
    for (const auto& expected : { stored[0].id, stored[1].id, copied.id, fresh.id })
        EXPECT_NE(std::find(ids.begin(), ids.end(), expected), ids.end());
    EXPECT_TRUE(fs::exists(entryPath(stored[0])));
    EXPECT_TRUE(fs::exists(entryPath(stored[1])));
    EXPECT_TRUE(fs::exists(entryPath(copied)));
    EXPECT_FALSE(fs::exists(broken)) << "a folder that is not a whole entry is not kept";
    for (const auto& record : relaunched) {
        if (record.id == copied.id) {
            EXPECT_FALSE(record.isCapture());
            // The size and the hash were lost with the index, so they must have been worked out
            // again from the stored document.
            EXPECT_EQ(QSize(int(record.pixelWidth), int(record.pixelHeight)), QSize(30, 20));
            EXPECT_TRUE(record.contentHash);
        } else {
            EXPECT_TRUE(record.isCapture());
        }
    }
}

TEST_F(RecentDiskTest, ClearEmptiesTheFolderEvenWhileTheIndexIsHeld)
{
    auto stored = storeEntries(2);
    auto disk = makeDisk();
    disk->indexReadFaultForTesting = std::make_error_code(std::errc::permission_denied);
    disk->load();
    // Clearing is an explicit wish to drop everything, so unlike add it goes ahead although the
    // index cannot be read.
    disk->clear();
    EXPECT_EQ(index()["entries"].size(), 0u);
    EXPECT_FALSE(fs::exists(entryPath(stored[0])));
}

TEST_F(RecentDiskTest, LinksAndStrangeNamesAreNeverFollowedOrPruned)
{
    auto stored = storeEntries(2);
    // Outside the root: a folder that a link inside it points to.
    fs::create_directories(m_folder / "outside" / "keep");
    const auto victim = m_folder / "outside";
    // An unreferenced UUID name that is a link to a folder outside.
    const auto linkName = root() / "shots" / test::makeRecord(1).idString();
    // If pruning followed this link, it would delete the folder outside the store, including keep.
    fs::create_directory_symlink(victim, linkName);
    // An unreferenced UUID name that is a file, and a folder with another name.
    const auto uuidFile = root() / "copied" / test::makeRecord(1).idString();
    std::ofstream(uuidFile) << "x";
    fs::create_directory(root() / "shots" / "notes");
    // An unreferenced lower-case UUID folder is pruned like any other.
    auto lower = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    fs::create_directory(root() / "shots" / lower);
    // One stored entry's folder replaced by a link to the other's.
    fs::remove_all(entryPath(stored[0]));
    // Following this link would show the picture of stored[1] under the id of stored[0].
    fs::create_directory_symlink(entryPath(stored[1]), entryPath(stored[0]));

    auto disk = makeDisk();
    auto loaded = disk->load();
    ASSERT_EQ(loaded.records.size(), 1u) << "the linked entry is passed over";
    EXPECT_EQ(loaded.records[0].id, stored[1].id);
    EXPECT_TRUE(fs::exists(victim / "keep"));
    EXPECT_TRUE(fs::is_symlink(linkName));
    EXPECT_TRUE(fs::exists(uuidFile));
    EXPECT_TRUE(fs::exists(root() / "shots" / "notes"));
    EXPECT_FALSE(fs::exists(root() / "shots" / lower));
    // The entry is left out of the list, but the link itself stays, since pruning touches only
    // real folders with a UUID name.
    EXPECT_TRUE(fs::is_symlink(entryPath(stored[0])));
    EXPECT_THROW(disk->entryFolder(stored[0]), VeskRecentError);
}

TEST_F(RecentDiskTest, ALinkedSubfolderOrIndexRefusesEveryOperation)
{
    storeEntries(1);
    fs::create_directories(m_folder / "elsewhere");
    fs::rename(root() / "shots", m_folder / "elsewhere" / "shots");
    fs::create_directory_symlink(m_folder / "elsewhere" / "shots", root() / "shots");
    auto disk = makeDisk();
    EXPECT_TRUE(disk->load().records.empty());
    EXPECT_THROW(disk->add(makeRecord(9), documentOf(10, 10), std::nullopt), VeskRecentError);
    EXPECT_TRUE(fs::exists(m_folder / "elsewhere" / "shots"));
    // Still the one entry from the start, so the refused add wrote nothing through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "elsewhere" / "shots"), fs::directory_iterator()), 1);

    // Removing a symbolic link deletes the link and not its target, so the real folder can then be
    // moved back for the second half.
    fs::remove(root() / "shots");
    fs::rename(m_folder / "elsewhere" / "shots", root() / "shots");
    fs::rename(root() / "index.json", m_folder / "elsewhere" / "index.json");
    fs::create_symlink(m_folder / "elsewhere" / "index.json", root() / "index.json");
    auto second = makeDisk();
    // Reading the index directly reports the link as an error, while load copes with it and does
    // not throw.
    EXPECT_THROW(second->readIndex(), VeskRecentError);
    second->load();
    EXPECT_TRUE(fs::is_symlink(root() / "index.json")) << "a link where the index belongs is not written through";
}

TEST_F(RecentDiskTest, BadThumbnailsAreRenderedAgainAndOversizedOnesRefused)
{
    auto stored = storeEntries(2);
    // One byte over the limit and not an image, so it must be refused and replaced.
    std::ofstream(entryPath(stored[0]) / "thumbnail.png", std::ios::trunc) << std::string(VeskRecentDisk::maximumThumbnailBytes + 1, 'x');
    // A valid PNG that is one pixel too narrow, which shows that the dimensions are checked as
    // well.
    QImage wrong(99, 100, QImage::Format_RGBA8888);
    wrong.fill(Qt::blue);
    wrong.save(QString::fromStdString((entryPath(stored[1]) / "thumbnail.png").string()), "PNG");
    auto loaded = makeDisk()->load();
    ASSERT_EQ(loaded.records.size(), 2u);
    for (const auto& record : stored) {
        auto size = PngCodec::declaredSize(loaded.thumbnails.at(record.id));
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, QSize(100, 100));
        EXPECT_LE(fs::file_size(entryPath(record) / "thumbnail.png"), std::uintmax_t(VeskRecentDisk::maximumThumbnailBytes));
    }
}

TEST_F(RecentDiskTest, StoredSizesAndHashesAreRepairedFromTheDocument)
{
    auto disk = makeDisk();
    disk->load();
    auto capture = makeRecord(10);
    disk->add(capture, documentOf(40, 30), std::nullopt);
    // Newer than the capture (20 against 10), so it is records[0] after the load and the capture
    // is records[1].
    auto copied = makeRecord(20, std::nullopt, 64, 64);
    copied.contentHash = "v1:old";
    disk->add(copied, documentOf(64, 64, Qt::green), std::nullopt);
    auto json = index();
    // Damages both kinds of entry: each gets a wrong width, and the capture, known by its mode
    // key, also gets a hash that it should not carry. The copied entry keeps its outdated one.
    for (auto& entry : json["entries"]) {
        entry["pixelWidth"] = 7;
        if (entry.contains("mode"))
            entry["contentHash"] = "v2:abc";
    }
    writeIndex(json.dump());
    auto loaded = makeDisk()->load();
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.records[0].pixelWidth, 64);
    // The expected hash is computed from the pixels, so neither the outdated text nor a merely
    // unchanged value would pass.
    EXPECT_EQ(loaded.records[0].contentHash, VeskRecentThumbnail::contentHash(test::markedImage(64, 64, Qt::green)));
    EXPECT_EQ(loaded.records[1].pixelWidth, 40);
    EXPECT_FALSE(loaded.records[1].contentHash);
    // The repair must reach the file too, not only the records in memory.
    EXPECT_FALSE(index()["entries"][1].contains("contentHash"));
}

TEST_F(RecentDiskTest, AFailingIndexWriteRestoresTheOldEntryFolderAndRecords)
{
    auto disk = makeDisk();
    disk->load();
    auto record = makeRecord(10);
    disk->add(record, documentOf(40, 30, Qt::red), std::nullopt);
    const auto recordsBefore = disk->records();
    // A directory where the index belongs makes the index write fail.
    fs::remove(root() / "index.json");
    fs::create_directory(root() / "index.json");
    // Same id as the stored entry, so the add replaces an existing folder and has something to
    // restore when the index write fails.
    auto changed = record;
    changed.pixelWidth = 80;
    changed.pixelHeight = 60;
    EXPECT_THROW(disk->add(changed, documentOf(80, 60, Qt::blue), std::nullopt), VeskRecentError);
    EXPECT_EQ(disk->records(), recordsBefore);
    // Reads the package directly, because the records in memory could look right while the folder
    // held the new picture.
    EXPECT_EQ(VeskDocumentArchive::read(entryPath(record)).layers.front().image.size(), QSize(40, 30));
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "shots"), fs::directory_iterator()), 1)
        << "no staging or backup folder is left";
}

TEST_F(RecentDiskTest, AddWithoutDocumentNeedsTheStoredThumbnail)
{
    auto disk = makeDisk();
    disk->load();
    auto record = makeRecord(10);
    disk->add(record, documentOf(40, 30), std::nullopt);
    fs::remove(entryPath(record) / "thumbnail.png");
    auto later = record;
    later.date = 99;
    // Without a document the add changes only the record and relies on the files already stored.
    // With the thumbnail gone it must fail and keep the old date.
    EXPECT_THROW(disk->add(later, std::nullopt, std::nullopt), fs::filesystem_error);
    EXPECT_EQ(disk->records().front().date, 10);
}

TEST_F(RecentDiskTest, LoadDocumentOfAMissingEntryDropsIt)
{
    auto disk = makeDisk();
    disk->load();
    auto record = makeRecord(10);
    disk->add(record, documentOf(40, 30), std::nullopt);
    // The folder stays but is no longer a whole package, so the failure arises on reading. The
    // entry then leaves both the list and the disk.
    fs::remove(entryPath(record) / "manifest.json");
    try {
        disk->loadDocument(record);
        FAIL() << "a damaged entry loads";
    } catch (const VeskRecentError& error) {
        EXPECT_EQ(error.errorCase(), VeskRecentError::Case::corruptEntry);
    }
    EXPECT_TRUE(disk->records().empty());
    EXPECT_FALSE(fs::exists(entryPath(record)));
}

TEST_F(RecentDiskTest, MatchingFindsCopiesAndFlattenedCapturesOfTheSameSizeOnly)
{
    auto disk = makeDisk();
    disk->load();
    auto image = test::markedImage(40, 30, Qt::red);
    auto capture = makeRecord(10);
    disk->add(capture, VeskDocument(image, 1.0), std::nullopt);
    // Width and height are swapped against the capture. Both pictures have 1200 pixels, so a
    // lookup must compare the two sides and not just the area.
    auto copied = makeRecord(20, std::nullopt, 30, 40);
    auto rotated = test::markedImage(30, 40, Qt::yellow);
    copied.contentHash = VeskRecentThumbnail::contentHash(rotated);
    disk->add(copied, VeskDocument(rotated, 1.0), std::nullopt);

    // The capture's record was given no hash here, so it has to be found through its flattened
    // picture.
    EXPECT_EQ(disk->matchingEntry(*VeskRecentThumbnail::contentHash(image), 40, 30), capture.id);
    EXPECT_EQ(disk->matchingEntry(*copied.contentHash, 30, 40), copied.id);
    EXPECT_FALSE(disk->matchingEntry(*copied.contentHash, 40, 30));
    EXPECT_FALSE(disk->matchingEntry(*VeskRecentThumbnail::contentHash(test::markedImage(40, 30, Qt::blue)), 40, 30));
}

// A process that stops between the steps of a write leaves either the old or
// the new state, whole, never a mix of the two. The write runs in a helper
// process that ends itself (_exit, no clean-up) at the chosen step.
struct CrashCase {
    const char* name;
    const char* step;
    bool replacesStoredEntry;
    // True only when the stop comes after the swap of an entry that the index already lists.
    bool newStateSurvives;
};

class RecentDiskCrashTest : public RecentDiskTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    static QString helperPath()
    {
        return QCoreApplication::applicationDirPath() + "/VeskRecentCrashHelper";
    }

    // Compares a thumbnail with its document by the middle pixel, which does not depend on the
    // size of either. Data that cannot be decoded gives an invalid colour, which matches no real
    // pixel.
    static QColor centreOf(const std::string& png)
    {
        QImage image = PngCodec::decode(png);
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
};

TEST_P(RecentDiskCrashTest, AWriteStoppedBetweenStepsLeavesOldOrNewWhole)
{
    const CrashCase& c = GetParam();
    auto stored = storeEntries(2); // 40 x 30, dark colours, dates 1000 and 1001
    const VeskRecentRecord& target = stored[1];
    // Reusing the newest entry's id makes the helper replace it. A new id makes it add a third
    // entry.
    const QUuid id = c.replacesStoredEntry ? target.id : QUuid::createUuid();

    QProcess helper;
    helper.start(helperPath(),
        { QString::fromStdString(root().string()), c.step, QString::fromStdString(uuidText(id)), "80", "60", "blue" });
    ASSERT_TRUE(helper.waitForFinished(60'000)) << helperPath().toStdString();
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // The helper returns 0 only from the chosen step. A write that ran to its end or threw returns
    // 1, and the checks below would then prove nothing.
    ASSERT_EQ(helper.exitCode(), 0) << "the write did not stop at " << c.step << ": "
                                    << helper.readAllStandardError().toStdString();

    auto restarted = makeDisk();
    auto loaded = restarted->load();
    std::vector<QUuid> ids;
    for (const auto& record : loaded.records)
        ids.push_back(record.id);

    if (c.newStateSurvives) {
        ASSERT_EQ(loaded.records.size(), 2u);
        ASSERT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    } else {
        // Two entries in either branch: a replacement keeps the count, and an unfinished addition
        // must not appear.
        ASSERT_EQ(loaded.records.size(), 2u);
        EXPECT_EQ(ids, (std::vector<QUuid> { stored[1].id, stored[0].id })) << "the old list, in its order";
    }
    // Every entry found is whole: its record, its document and its thumbnail
    // all describe the same picture, old or new.
    for (const auto& record : loaded.records) {
        const bool isNew = c.newStateSurvives && record.id == id;
        const QSize expected = isNew ? QSize(80, 60) : QSize(40, 30);
        const VeskDocument document = restarted->loadDocument(record);
        ASSERT_EQ(document.layers.size(), 1u);
        const QImage& image = document.layers.front().image;
        EXPECT_EQ(image.size(), expected) << c.name;
        // When the helper stops after the swap, this width and height must be those of the new
        // document, 80 x 60, and no longer the 40 x 30 stored before.
        EXPECT_EQ(QSize(int(record.pixelWidth), int(record.pixelHeight)), expected) << "the index follows the document";
        if (isNew)
            EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::blue));
        ASSERT_TRUE(loaded.thumbnails.count(record.id));
        EXPECT_EQ(centreOf(loaded.thumbnails[record.id]), image.pixelColor(image.width() / 2, image.height() / 2))
            << "the thumbnail shows the stored document";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "shots"), fs::directory_iterator()), 2)
        << "leftover staging and backup folders are pruned";
    EXPECT_EQ(index()["entries"].size(), 2u);
}

// A replacement stopped after the swap keeps the new picture, because its id is already listed. A
// new entry stopped at the same step is not listed yet, so its folder is pruned and the old state
// remains.
INSTANTIATE_TEST_SUITE_P(Steps, RecentDiskCrashTest,
    ::testing::Values(CrashCase { "ReplaceStaged", "staged", true, false },
        CrashCase { "ReplaceSwapped", "swapped", true, true },
        CrashCase { "NewStaged", "staged", false, false },
        CrashCase { "NewSwapped", "swapped", false, false }),
    [](const auto& info) { return std::string(info.param.name); });

}
}
