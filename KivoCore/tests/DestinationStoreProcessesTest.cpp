// Two processes adding saved destinations to one preferences file at once.
#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/Recipes/VersionedRecords.h"

#include "ChildTestProcess.h"
#include "TestFileUrl.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kivo {
namespace {

// Carries the shared folder to the child and also marks it as one: without this variable the child
// test skips itself in an ordinary run.
constexpr const char* destinationsChildRootVariable = "KIVO_DESTINATIONS_CHILD_ROOT";
constexpr int foldersPerProcess = 40;

// Only the file's existence matters to the waiting process, not its contents.
void touchDestinationsMarker(const std::filesystem::path& file)
{
    std::ofstream(file) << "x";
}

QUuid addNamedFolder(DestinationStore& store, const std::filesystem::path& root, const std::string& name)
{
    std::filesystem::create_directories(root / name);
    return store.saveAuthorizedFolder(test::pathUrl(root / name));
}

// Runs only as the child of the test below, which starts this binary again.
TEST(DestinationStoreChildProcess, AddsItsFolders)
{
    const char* rootText = std::getenv(destinationsChildRootVariable);
    if (!rootText)
        GTEST_SKIP() << "runs as a child process only";
    const std::filesystem::path root(rootText);
    // Opened before child.ready is written, so the parent's go finds both stores open and neither
    // side's start-up delays its writing.
    auto store = DestinationStore::shared(KivoPreferences(Defaults::atPath(root / "prefs.json")));
    touchDestinationsMarker(root / "child.ready");
    ASSERT_TRUE(test::waitForFileFromOtherProcess(root / "go"));
    for (int i = 0; i < foldersPerProcess; ++i)
        addNamedFolder(*store, root / "folders", "child-" + std::to_string(i));
    touchDestinationsMarker(root / "child.added");
    ASSERT_TRUE(test::waitForFileFromOtherProcess(root / "go again"));
    // Held back until the parent has checked the first 80 records, so that this single change can
    // be observed alone.
    addNamedFolder(*store, root / "folders", "child-last");
}

TEST(DestinationStoreProcesses, TwoWritersAtOnceLoseNothingAndHearEachOther)
{
    test::TemporaryFolder root;
    auto store = DestinationStore::shared(KivoPreferences(Defaults::atPath(root / "prefs.json")));
    // True while this process is saving, so that the observer leaves out announcements made during
    // its own calls and counts the others.
    bool inOwnOperation = false;
    int heardFromElsewhere = 0;
    store->observeChanges([&] {
        if (!inOwnOperation)
            ++heardFromElsewhere;
    });

    pid_t child = test::startChildTest("DestinationStoreChildProcess.AddsItsFolders",
        { std::string(destinationsChildRootVariable) + "=" + root.path().string() });
    ASSERT_GT(child, 0);
    // Each marker is written only after its step is done: child.ready, go, child.added, go again.
    // The ASSERTs end the test when one fails to appear.
    ASSERT_TRUE(test::waitForFileFromOtherProcess(root / "child.ready"));
    touchDestinationsMarker(root / "go");
    for (int i = 0; i < foldersPerProcess; ++i) {
        inOwnOperation = true;
        addNamedFolder(*store, root / "folders", "parent-" + std::to_string(i));
        inOwnOperation = false;
    }
    ASSERT_TRUE(test::waitForFileFromOtherProcess(root / "child.added"));

    // Every record of both, and in the stored (append) order the two kept
    // taking turns: the processes really wrote at the same time.
    VersionedRecords stored = VersionedRecords::read(KivoPreferences(Defaults::atPath(root / "prefs.json")).data(KivoPreferences::R3StorageKey::destinations));
    ASSERT_EQ(stored.records.size(), std::size_t(2 * foldersPerProcess));
    int turns = 0;
    std::string previous;
    for (const auto& record : stored.records) {
        // Five letters tell the writers apart: child-7 gives "child" and parent-7 gives "paren".
        std::string writer = record.at("displayName").get<std::string>().substr(0, 5);
        // Counts the places where the writer changes. One process writing all its records before
        // the other gives 1, so at least 2 is needed to show interleaving.
        turns += !previous.empty() && writer != previous;
        previous = writer;
    }
    EXPECT_GE(turns, 2) << "the two processes did not overlap";
    EXPECT_EQ(store->records().size(), std::size_t(2 * foldersPerProcess));

    // The other process's next change reaches this process's observers.
    QCoreApplication::processEvents();
    // Reset after pending events are handled, so that announcements from the first round are less
    // likely to be taken for the new one.
    heardFromElsewhere = 0;
    touchDestinationsMarker(root / "go again");
    // Ends the loop after a minute, so a lost announcement fails the check below instead of
    // hanging.
    QDeadlineTimer failsafe(60'000);
    while (heardFromElsewhere == 0 && !failsafe.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(heardFromElsewhere, 1) << "the other process's change was not announced";
    int status = test::waitForChildTest(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // 40 from each process plus child-last, 81 in all.
    EXPECT_EQ(store->records().size(), std::size_t(2 * foldersPerProcess + 1));
}

}
}
