/*
 * Exercises a preferences store of JSON values in two forms: one held in memory and one kept in a
 * JSON file. Tests of typed getters and observers mostly use the first; tests of persistence, file
 * modes and competing writers use a fixture that points XDG_CONFIG_HOME at a temporary folder.
 * Another process is usually imitated by a second instance on the same file, and in one test by
 * real children that run this binary again. Changes made elsewhere reach observers through the
 * main thread, so those tests drain it or run an event loop before they check what was heard.
 */
#include "testsupport/FileContents.h"
#include "Platform/Defaults.h"
#include "Platform/DefaultsBackend.h"
#include "Platform/MainThread.h"

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace kivo;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace defaultsTestLocal {

using kivo::test::readFile;

// The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray special bit
// also fails a comparison with 0700 or 0600.
mode_t defaultsModeOf(const fs::path& path)
{
    // Zeroed, so that a failed stat gives mode 0, which matches none of the expected modes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Suites live under a config folder of the test's own.
class DefaultsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the test body, so that a suite opened there resolves its path inside the
        // temporary folder.
        environment.set("XDG_CONFIG_HOME", (folder / "config").string());
        fs::create_directories(folder / "config");
    }
    // The extension is appended by hand because suite names contain dots: replace_extension would
    // turn dev.kivo.Test into dev.kivo.json.
    fs::path suiteFile(const std::string& name) const { return folder / "config" / "kivo" / (name + ".json"); }
    // A second instance on the same file stands in for another process.
    static std::shared_ptr<Defaults> otherProcess(const fs::path& file)
    {
        // Goes round Defaults::suite, which hands out one shared instance per name, so the two
        // instances meet only in the file.
        return std::make_shared<Defaults>(makeFileDefaultsBackend(file));
    }

    // Declared before environment and therefore destroyed after it.
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
};

// One stored value and what each getter must answer for it. An empty optional means that the
// getter must refuse the value, not convert it.
struct TypedCase {
    const char* name;
    json stored;
    std::optional<bool> asBool;
    std::optional<std::int64_t> asInteger;
    std::optional<double> asDouble;
    std::optional<std::string> asString;
    bool isArray = false;
    bool isDictionary = false;
};

class DefaultsTyped : public ::testing::TestWithParam<TypedCase> { };

}
using namespace defaultsTestLocal;

TEST_P(DefaultsTyped, GettersAnswerOnlyForTheirOwnType)
{
    const auto& row = GetParam();
    auto defaults = Defaults::inMemory();
    defaults->set("key", row.stored);
    EXPECT_TRUE(defaults->contains("key"));
    EXPECT_EQ(defaults->boolValue("key"), row.asBool);
    EXPECT_EQ(defaults->integerValue("key"), row.asInteger);
    EXPECT_EQ(defaults->doubleValue("key"), row.asDouble);
    EXPECT_EQ(defaults->stringValue("key"), row.asString);
    EXPECT_EQ(defaults->arrayValue("key").has_value(), row.isArray);
    EXPECT_EQ(defaults->dictionaryValue("key").has_value(), row.isDictionary);
    // No row stores binary, so even the string rows must not pass as data.
    EXPECT_FALSE(defaults->dataValue("key").has_value());
    // The untyped getter returns the value as it was stored, whatever the typed getters refuse.
    EXPECT_EQ(defaults->object("key"), row.stored);
}

// Numbers cross between types only where the value fits: 28.0 reads as integer 28, 0.35 has no
// integer, and 1e300 is out of range. The largest unsigned value, 18446744073709551615, is above
// the int64 maximum of 9223372036854775807, so only the double getter answers, with the nearest
// double. Booleans and 0 are not interchangeable, and "1" is not parsed as a number. The closing
// lambda turns each name into a test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Values, DefaultsTyped,
    ::testing::Values(TypedCase { "storedFalse", false, false, {}, {}, {} },
        TypedCase { "storedTrue", true, true, {}, {}, {} },
        TypedCase { "storedZero", 0, {}, 0, 0.0, {} },
        TypedCase { "negativeInteger", -42, {}, -42, -42.0, {} },
        TypedCase { "wholeDouble", 28.0, {}, 28, 28.0, {} },
        TypedCase { "fraction", 0.35, {}, {}, 0.35, {} },
        TypedCase { "hugeDouble", 1e300, {}, {}, 1e300, {} },
        TypedCase { "largestUnsigned", json(std::uint64_t(18446744073709551615u)), {}, {}, 18446744073709551615.0, {} },
        TypedCase { "emptyString", "", {}, {}, {}, std::string() },
        TypedCase { "numericString", "1", {}, {}, {}, std::string("1") },
        TypedCase { "array", json::array({ 1, "a" }), {}, {}, {}, {}, true, false },
        TypedCase { "dictionary", json { { "a", 1 } }, {}, {}, {}, {}, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Defaults, MissingKeyIsToldApartFromStoredFalseAndZero)
{
    auto defaults = Defaults::inMemory();
    defaults->setBool("off", false);
    defaults->setInteger("zero", 0);
    EXPECT_FALSE(defaults->contains("missing"));
    EXPECT_EQ(defaults->boolValue("missing"), std::nullopt);
    EXPECT_EQ(defaults->integerValue("missing"), std::nullopt);
    EXPECT_EQ(defaults->object("missing"), std::nullopt);
    EXPECT_EQ(defaults->boolValue("off"), false);
    EXPECT_EQ(defaults->integerValue("zero"), 0);

    defaults->remove("off");
    defaults->set("zero", nullptr); // storing null removes the key
    EXPECT_FALSE(defaults->contains("off"));
    EXPECT_FALSE(defaults->contains("zero"));
    // Removed keys leave no null entry behind that a listing would still show.
    EXPECT_TRUE(defaults->keys().empty());
}

TEST(Defaults, DataRoundTripsInMemoryAndInsideContainers)
{
    auto defaults = Defaults::inMemory();
    // Zero bytes at both ends and an 0xFF would not survive a detour through a C string or UTF-8
    // text.
    Defaults::Data bytes { 0x00, 0x01, 0xFF, 0x7F, 0x00 };
    defaults->setData("blob", bytes);
    EXPECT_EQ(defaults->dataValue("blob"), bytes);
    EXPECT_EQ(defaults->stringValue("blob"), std::nullopt);
    ASSERT_TRUE(defaults->object("blob").has_value());
    EXPECT_TRUE(defaults->object("blob")->is_binary());
}

// JSON has no binary type, so the file holds bytes as an object with the single key "$data", and
// reading turns that object back into bytes.
TEST_F(DefaultsFiles, DataIsStoredAsBase64AndReadBackAsBytes)
{
    auto file = folder / "prefs.json";
    Defaults::Data bytes { 0x00, 0x01, 0x02, 0xFF };
    Defaults::Data empty;
    {
        auto defaults = otherProcess(file);
        defaults->setData("blob", bytes);
        defaults->setData("empty", empty);
        // Bytes inside an array inside an object: the conversion must walk the whole value, not
        // just its top level.
        defaults->set("nested", json { { "list", json::array({ json::binary({ 0xAB }) }) } });
    }
    auto stored = json::parse(readFile(file));
    // The bytes 00 01 02 give "AAEC"; the lone FF gives "/w" and two padding signs.
    EXPECT_EQ(stored["blob"], (json { { "$data", "AAEC/w==" } }));
    // Empty data is still written as an object, which keeps it apart from a missing key.
    EXPECT_EQ(stored["empty"], (json { { "$data", "" } }));
    EXPECT_EQ(stored["nested"]["list"][0], (json { { "$data", "qw==" } }));

    auto reread = otherProcess(file);
    EXPECT_EQ(reread->dataValue("blob"), bytes);
    // An empty optional would not equal the empty vector, so this also proves that the key was
    // found.
    EXPECT_EQ(reread->dataValue("empty"), empty);
    auto nested = reread->dictionaryValue("nested");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ((*nested)["list"][0], json::binary({ 0xAB }));
}

TEST_F(DefaultsFiles, AnObjectThatOnlyLooksLikeDataStaysAnObject)
{
    auto file = folder / "prefs.json";
    // "bad" has the right shape but text that does not decode. "two" decodes, AA== being one zero
    // byte, but has a second member. Either difference keeps the object a dictionary.
    std::ofstream(file) << R"({"bad": {"$data": "not base64!"}, "two": {"$data": "AA==", "x": 1}})";
    auto defaults = otherProcess(file);
    EXPECT_EQ(defaults->dataValue("bad"), std::nullopt);
    EXPECT_EQ(defaults->dictionaryValue("bad"), (json { { "$data", "not base64!" } }));
    EXPECT_TRUE(defaults->dictionaryValue("two").has_value());
}

TEST_F(DefaultsFiles, SuiteLivesInAPrivateFolderAndPersistsAcrossInstances)
{
    {
        auto defaults = Defaults::suite("dev.kivo.Test");
        defaults->setBool("vesk.flag", true);
        defaults->setInteger("vesk.count", 3);
        // Needs all 17 significant digits; a shorter decimal form in the file would read back as a
        // different double.
        defaults->setDouble("vesk.ratio", 0.35294117647058826);
        defaults->setString("vesk.name", "Ảnh chụp");
    }
    auto file = suiteFile("dev.kivo.Test");
    ASSERT_TRUE(fs::exists(file));
    // The store creates both folder and file here, so these modes are its own choice: access for
    // the owner and nobody else.
    EXPECT_EQ(defaultsModeOf(file.parent_path()), 0700u);
    EXPECT_EQ(defaultsModeOf(file), 0600u);

    // Opened by path and not through Defaults::suite, so the values must come from the file and
    // not from an instance shared in this process.
    auto reopened = otherProcess(file);
    EXPECT_EQ(reopened->boolValue("vesk.flag"), true);
    EXPECT_EQ(reopened->integerValue("vesk.count"), 3);
    EXPECT_EQ(reopened->doubleValue("vesk.ratio"), 0.35294117647058826);
    EXPECT_EQ(reopened->stringValue("vesk.name"), "Ảnh chụp");
    // Keys come back sorted, not in the order they were set, which was flag, count, ratio, name.
    EXPECT_EQ(reopened->keys(), (std::vector<std::string> { "vesk.count", "vesk.flag", "vesk.name", "vesk.ratio" }));
}

TEST_F(DefaultsFiles, OneInstancePerSuiteInAProcess)
{
    auto first = Defaults::suite("dev.kivo.Shared");
    auto second = Defaults::suite("dev.kivo.Shared");
    // Both pointers are still held here, so this shows sharing among live users and says nothing
    // of a suite that everyone has let go.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), Defaults::suite("dev.kivo.Other").get());
}

TEST_F(DefaultsFiles, SuiteNamesThatWouldLeaveTheFolderAreRejected)
{
    for (const char* name : { "", ".", "..", "../escape", "a/b" })
        EXPECT_THROW(Defaults::suite(name), std::invalid_argument) << name;
    // "../escape" under config/kivo would have resolved to this path, so its absence shows that
    // the name was refused before any file was made.
    EXPECT_FALSE(fs::exists(folder / "config" / "escape.json"));
}

TEST_F(DefaultsFiles, SuiteInARefusedFolderIsNotReadNorWritten)
{
    fs::create_directories(folder / "config" / "kivo");
    // Set explicitly because the umask would trim the group write bit from a newly created folder.
    // That bit is what makes the store refuse this folder.
    fs::permissions(folder / "config" / "kivo", fs::perms(0775));
    auto file = suiteFile("dev.kivo.Open");
    std::ofstream(file) << R"({"planted": true})";
    auto defaults = Defaults::suite("dev.kivo.Open");
    EXPECT_EQ(defaults->boolValue("planted"), std::nullopt);
    defaults->setBool("mine", true);
    // Compared as raw text: the refused file must not even be rewritten with equal content.
    EXPECT_EQ(readFile(file), R"({"planted": true})");
}

// A preferences folder of ours that others may only read (an old umask):
// made private again, and what is set is kept, for this run and the next.
TEST_F(DefaultsFiles, SuiteInOurReadableFolderIsMadePrivateAndSaved)
{
    fs::create_directories(folder / "config" / "kivo");
    // 0755 gives others no write access, unlike the 0775 above, so the file's earlier content is
    // still read and kept.
    fs::permissions(folder / "config" / "kivo", fs::perms(0755));
    auto file = suiteFile("dev.kivo.Readable");
    std::ofstream(file) << R"({"earlier": true})";
    auto defaults = Defaults::suite("dev.kivo.Readable");
    EXPECT_EQ(defaults->boolValue("earlier"), true);
    defaults->setBool("mine", true);
    // owner_all is 0700: opening or writing the suite has taken the read and search bits away from
    // the others.
    EXPECT_EQ(fs::status(folder / "config" / "kivo").permissions(), fs::perms::owner_all);
    EXPECT_EQ(json::parse(readFile(file)), (json { { "earlier", true }, { "mine", true } }));
}

TEST_F(DefaultsFiles, CorruptFileReadsAsEmptyAndStaysUntilTheNextWrite)
{
    auto file = folder / "prefs.json";
    // Cut off in the middle of a value, as an interrupted write would leave it.
    const std::string corrupt = "{\"vesk.flag\": tru";
    std::ofstream(file) << corrupt;
    auto defaults = otherProcess(file);
    EXPECT_TRUE(defaults->keys().empty());
    EXPECT_EQ(defaults->boolValue("vesk.flag"), std::nullopt);
    // Opening and reading must not rewrite the file; its damaged text stays until something is
    // set.
    EXPECT_EQ(readFile(file), corrupt);

    defaults->setBool("vesk.other", false);
    auto stored = json::parse(readFile(file));
    // The first write replaces the damaged text as a whole, so only the new key is left and
    // nothing of vesk.flag is salvaged.
    EXPECT_EQ(stored, (json { { "vesk.other", false } }));
}

TEST_F(DefaultsFiles, ATopLevelThatIsNotAnObjectReadsAsEmpty)
{
    auto file = folder / "prefs.json";
    // Valid JSON, but an array has no keys to offer, so it is treated like an empty store.
    std::ofstream(file) << "[1, 2, 3]";
    EXPECT_TRUE(otherProcess(file)->keys().empty());
}

TEST_F(DefaultsFiles, AFailedWriteKeepsTheValueForThisRunWithoutThrowing)
{
    // A regular file stands where the parent folder should be, so the write fails even for root,
    // whom permission bits would not stop.
    std::ofstream(folder / "plain-file") << "x";
    auto defaults = otherProcess(folder / "plain-file" / "prefs.json");
    EXPECT_NO_THROW(defaults->setBool("vesk.flag", true));
    // The value is answered from the instance's own memory, since nothing could be stored on disk.
    EXPECT_EQ(defaults->boolValue("vesk.flag"), true);
}

TEST(Defaults, ObserversHearOfEachRealChange)
{
    auto defaults = Defaults::inMemory();
    std::vector<std::string> heard;
    auto id = defaults->observe([&](const std::string& key) { heard.push_back(key); });
    defaults->setBool("a", true);
    defaults->setBool("a", true); // same value: nothing changed
    defaults->setBool("a", false);
    defaults->setString("b", "x");
    defaults->remove("b");
    defaults->remove("b"); // already gone
    defaults->setData("c", { 1 });
    // Five calls out of seven: true and then false for "a", set and remove for "b", one for "c".
    // The repeated set and the second remove are silent.
    EXPECT_EQ(heard, (std::vector<std::string> { "a", "a", "b", "b", "c" }));

    defaults->removeObserver(id);
    // "a" is false at this point, so this is a real change and only the removed observer explains
    // the silence.
    defaults->setBool("a", true);
    EXPECT_EQ(heard.size(), 5u);
}

TEST(Defaults, ObserverMayReadTheNewValueAndRemoveItself)
{
    auto defaults = Defaults::inMemory();
    std::optional<std::int64_t> seen;
    // Declared first and captured by reference: observe returns the id only after the lambda has
    // been made, and a copy would hold 0 for good.
    Defaults::ObserverId id = 0;
    int calls = 0;
    id = defaults->observe([&](const std::string& key) {
        ++calls;
        // The callback calls back into the store, which would deadlock if observers were called
        // under a lock that cannot be taken twice.
        seen = defaults->integerValue(key);
        defaults->removeObserver(id);
    });
    defaults->setInteger("n", 5);
    defaults->setInteger("n", 6);
    // Still 5, because the observer removed itself during the first call and never heard of 6.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(calls, 1);
}

TEST_F(DefaultsFiles, AnotherProcessesChangeIsSeenOnReadAndAnnouncedOnTheMainThread)
{
    auto file = suiteFile("dev.kivo.Family");
    auto mine = Defaults::suite("dev.kivo.Family");
    // Set before observing, so that a "kivo.keep" heard later can only come from the removal by
    // the other instance.
    mine->setString("kivo.keep", "mine");
    std::vector<std::string> heard;
    bool heardOnMain = true;
    mine->observe([&](const std::string& key) {
        heard.push_back(key);
        // One call off the main thread turns this false for good, whatever the later calls do.
        heardOnMain = heardOnMain && MainThread::isCurrent();
    });

    auto theirs = otherProcess(file);
    EXPECT_EQ(theirs->stringValue("kivo.keep"), "mine");
    theirs->setString("kivo.theirs", "value");
    theirs->remove("kivo.keep");

    // Nothing has run the main thread's queue yet: the read itself must notice that the file has
    // changed.
    EXPECT_EQ(mine->stringValue("kivo.theirs"), "value");
    EXPECT_FALSE(mine->contains("kivo.keep"));
    // The announcements wait in the main thread's queue; without this the comparison below could
    // run before they are delivered.
    MainThread::drainForTesting();
    // Order and repeats are not part of the promise tested here, so the keys are reduced to a
    // sorted set.
    std::sort(heard.begin(), heard.end());
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string> { "kivo.keep", "kivo.theirs" }));
    EXPECT_TRUE(heardOnMain);
}

TEST_F(DefaultsFiles, WritersInTwoProcessesDoNotLoseEachOthersKeys)
{
    auto file = folder / "shared.json";
    auto first = otherProcess(file);
    auto second = otherProcess(file);
    first->setInteger("a", 1);
    second->setInteger("b", 2);
    // The file has gained "b" since first last wrote. Writing back only what first remembered
    // would drop it, so each write must merge with the file.
    first->setInteger("c", 3);
    auto stored = json::parse(readFile(file));
    EXPECT_EQ(stored, (json { { "a", 1 }, { "b", 2 }, { "c", 3 } }));
}

TEST_F(DefaultsFiles, TheFolderWatchAnnouncesAChangeWithoutAnyRead)
{
    auto file = folder / "watched.json";
    auto mine = otherProcess(file);
    std::vector<std::string> heard;
    mine->observe([&](const std::string& key) { heard.push_back(key); });
    MainThread::drainForTesting(); // the watch is set up on the main thread

    // The writer is a temporary that is gone after this statement; only the change to the file can
    // tell mine of it.
    otherProcess(file)->setBool("kivo.flag", true);

    // Nothing may read through mine from here on, since a read would find the change by itself and
    // hide a dead watch.
    QEventLoop loop;
    QTimer failsafe;
    // Ends the loop after 10 seconds if no announcement comes, so the test fails on an empty list
    // and does not hang.
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!heard.empty())
            loop.quit();
    });
    failsafe.start(10000);
    poll.start(1);
    loop.exec();
    EXPECT_EQ(heard, (std::vector<std::string> { "kivo.flag" }));
}

TEST_F(DefaultsFiles, ConcurrentWritersOnOneInstanceLoseNothing)
{
    auto file = folder / "threads.json";
    auto defaults = otherProcess(file);
    std::vector<std::thread> threads;
    // Four threads set 25 keys each, from k0.0 to k3.24. No two share a key, so a count below 100
    // means that one write overwrote another's.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Not begun with a literal: GCC 12 at -O3 warns of a copy of
                // impossible size in a string that a literal begins.
                std::string key = "k";
                key += std::to_string(t) + "." + std::to_string(i);
                defaults->setInteger(key, i);
            }
        });
    // All threads must have ended before the file is read, or the count could be taken too early.
    for (auto& thread : threads)
        thread.join();
    auto stored = json::parse(readFile(file));
    EXPECT_EQ(stored.size(), 100u);
    EXPECT_EQ(otherProcess(file)->keys().size(), 100u);
}

TEST(Defaults, StandardCanBeReplacedForTests)
{
    auto memory = Defaults::inMemory();
    Defaults::setStandardForTesting(memory);
    Defaults::standard().setBool("vesk.flag", true);
    EXPECT_EQ(memory->boolValue("vesk.flag"), true);
    EXPECT_EQ(&Defaults::standard(), memory.get());
    // Replaces the process-wide instance with an empty one, so tests that run later do not find
    // vesk.flag in it.
    Defaults::setStandardForTesting(Defaults::inMemory());
    EXPECT_EQ(Defaults::standard().boolValue("vesk.flag"), std::nullopt);
}

// Runs only as the child of the test below, which starts this binary again.
TEST(DefaultsChildProcess, WritesItsKeys)
{
    // Both variables are missing in an ordinary run of the whole binary, and the test then skips
    // itself.
    const char* file = std::getenv("KIVO_DEFAULTS_CHILD_FILE");
    const char* prefix = std::getenv("KIVO_DEFAULTS_CHILD_PREFIX");
    if (!file || !prefix)
        GTEST_SKIP() << "runs as a child process only";
    auto defaults = std::make_shared<Defaults>(makeFileDefaultsBackend(file));
    for (int i = 0; i < 30; ++i)
        defaults->setInteger(std::string(prefix) + std::to_string(i), i);
}

TEST_F(DefaultsFiles, WritersInSeveralProcessesAtOnceLoseNothing)
{
    auto file = folder / "family.json";
    std::vector<pid_t> children;
    for (std::string prefix : { "first.", "second." }) {
        // Everything the child needs is built before fork: after it, only exec.
        std::vector<std::string> variables { "KIVO_DEFAULTS_CHILD_FILE=" + file.string(),
            "KIVO_DEFAULTS_CHILD_PREFIX=" + prefix, "QT_QPA_PLATFORM=offscreen" };
        // Inherited variables come after the child's own, because getenv takes the first match: an
        // inherited QT_QPA_PLATFORM does not override offscreen.
        for (char** entry = environ; *entry; ++entry)
            variables.emplace_back(*entry);
        // Filled only once variables has stopped growing. The pointers lead into its strings, and
        // a reallocation would leave them dangling.
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        // execle finds the end of the environment by this null pointer.
        envp.push_back(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child becomes a fresh run of this binary, limited to the one test above. If exec
        // fails, _exit leaves without running the parent's exit handlers or flushing its copied
        // buffers, and 127 fails the status check below.
        if (child == 0) {
            ::execle("/proc/self/exe", "PlatformTests", "--gtest_filter=DefaultsChildProcess.WritesItsKeys", nullptr,
                envp.data());
            ::_exit(127);
        }
        children.push_back(child);
    }
    // The parent writes while the children may still be writing, so up to three processes compete
    // for the file.
    auto mine = otherProcess(file);
    for (int i = 0; i < 30; ++i)
        mine->setInteger("parent." + std::to_string(i), i);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A skipped test also exits with 0, so this alone does not prove that the child wrote; the
        // key count below does.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto stored = json::parse(readFile(file));
    // Three writers with 30 keys each, kept apart by their prefixes.
    EXPECT_EQ(stored.size(), 90u);
    EXPECT_EQ(mine->keys().size(), 90u);
}

TEST(Defaults, ObserversRunOnTheThreadThatMadeTheChange)
{
    auto defaults = Defaults::inMemory();
    std::thread::id heardOn;
    defaults->observe([&](const std::string&) { heardOn = std::this_thread::get_id(); });
    // Recorded inside the thread, because the temporary thread object offers no id after the join.
    std::thread::id changer;
    std::thread([&] {
        changer = std::this_thread::get_id();
        defaults->setString("k", "v");
    }).join();
    // A change made through the instance itself is announced directly on the changing thread, not
    // passed to the main thread as another process's change is.
    EXPECT_EQ(heardOn, changer);
    EXPECT_NE(heardOn, std::this_thread::get_id());
}
