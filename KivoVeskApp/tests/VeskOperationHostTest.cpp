// The program's operations outside the editor: the catalogue the wheel and
// the shelf offer for real files, and a chosen operation run by the real
// engine through the host's job center, with the float action reaching the
// shelf and a job's moves reaching the shelf through the effect channel.

#include "KivoActions/FloatShelfAccess.h"
#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoVeskApp/Operations/VeskJobsWindow.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kivo;

namespace veskOperationHostTestLocal {

// The shelf the float action reaches in this test binary, for its whole run.
FloatShelf& operationHostTestShelf()
{
    static auto* defaults = new std::shared_ptr<Defaults>(Defaults::inMemory());
    static auto* shelf = new FloatShelf(Clock::system(), **defaults);
    return *shelf;
}

std::string operationHostMagic(const QUrl& file, std::size_t count)
{
    std::ifstream in(QFile::encodeName(file.toLocalFile()).toStdString(), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    return bytes;
}

// Moves its one file to a given place and reports the move, as the family's
// move and rename actions do.
class OperationHostMover final : public FileOperation {
public:
    explicit OperationHostMover(std::filesystem::path target) : m_target(std::move(target)) { }
    OperationDescriptor descriptor() const override
    {
        OperationDescriptor d;
        d.id = "test.move";
        d.kind = OperationKind::action;
        d.title = "Move";
        d.combinesItems = true;
        return d;
    }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    JobResult runResult(const OperationRequest& request, const ProgressFunction&) override
    {
        std::filesystem::rename(QFile::encodeName(request.items.front().url.toLocalFile()).toStdString(), m_target);
        LocalEffect effect;
        effect.kind = LocalEffect::Kind::move;
        effect.originalURL = request.items.front().url;
        effect.resultingURL = QUrl::fromLocalFile(QString::fromStdString(m_target.string()));
        effect.placement = LocalEffect::Placement::published;
        effect.sourceDeletion = LocalEffect::SourceDeletion::deleted;
        JobResult::Fields fields;
        fields.total = 1;
        fields.effects = { effect };
        return JobResult::make(std::move(fields));
    }

private:
    std::filesystem::path m_target;
};

class OperationHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable(QStringLiteral("convert")), "ImageMagick (convert)");
        const test::HelperRun made = test::runHelperProcess(QStringLiteral("convert"),
            { "-size", "48x32", "gradient:#3366cc-#ffcc00", QString::fromStdString(png().string()) });
        ASSERT_TRUE(made.succeeded) << made.error;
        std::filesystem::create_directories(folder.path() / "fallback");
        preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
        FloatShelfAccess::registerShared([]() -> FloatShelfAccess& { return operationHostTestShelf(); });
        VeskOperationHost::Options options;
        options.preferences = preferences.get();
        options.wheelSystem = [] { return std::optional<WheelController::System>(); };
        options.shelf = &operationHostTestShelf();
        options.fallbackFolder = QUrl::fromLocalFile(QString::fromStdString((folder.path() / "fallback").string()));
        host = std::make_unique<VeskOperationHost>(std::move(options));
        host->start();
    }
    void TearDown() override
    {
        // Later tests' editors offer no shelf of this test.
        FloatShelfAccess::registerShared({});
        std::vector<QUrl> held;
        for (const FileItem& item : operationHostTestShelf().items())
            held.push_back(item.url);
        operationHostTestShelf().remove(held);
    }

    std::filesystem::path png() const { return folder.path() / "Shot.png"; }
    FileItem item(const std::filesystem::path& path) const { return FileItem(QUrl::fromLocalFile(QString::fromStdString(path.string()))); }
    std::vector<std::string> ids(OperationKind kind, const std::vector<FileItem>& items) const
    {
        std::vector<std::string> found;
        for (const auto& operation : host->operationsFor(kind, items))
            found.push_back(operation->descriptor().id);
        return found;
    }
    static bool has(const std::vector<std::string>& list, const std::string& id) { return std::find(list.begin(), list.end(), id) != list.end(); }

    test::TemporaryFolder folder;
    std::unique_ptr<KivoPreferences> preferences;
    std::unique_ptr<VeskOperationHost> host;
};

}
using namespace veskOperationHostTestLocal;

TEST_F(OperationHost, ThePngIsOfferedTheImageEnginesAndTheFileActions)
{
    const std::vector<FileItem> items { item(png()) };
    const auto convert = ids(OperationKind::convert, items);
    EXPECT_TRUE(has(convert, "image.convert.jpg"));
    EXPECT_TRUE(has(convert, "image.convert.webp"));
    EXPECT_FALSE(has(convert, "image.convert.png")) << "a PNG is not offered its own format";
    for (const auto& id : convert)
        EXPECT_EQ(id.rfind("video.", 0), std::string::npos) << id;
    const auto actions = ids(OperationKind::action, items);
    for (const char* id : { "action.float", "action.share", "action.filebin", "action.copy-path", "action.copy", "action.move" })
        EXPECT_TRUE(has(actions, id)) << id;
    // A folder is no file to share or upload.
    std::filesystem::create_directory(folder.path() / "Folder");
    const auto folderActions = ids(OperationKind::action, { item(folder.path() / "Folder") });
    EXPECT_FALSE(has(folderActions, "action.share"));
    EXPECT_FALSE(has(folderActions, "action.filebin"));
}

// The wheel, the shelf's menu and the tool sheet show a descriptor's title as
// it stands: a tool or file action titled by its string key ("CROP") reads as
// a raw key beside "Compress". Conversions name their format ("JPG", "ZIP").
TEST_F(OperationHost, EveryToolAndFileActionIsTitledInWordsNotByItsKey)
{
    int checked = 0;
    for (const OperationDescriptor& descriptor : host->registry().descriptors()) {
        if (descriptor.kind == OperationKind::convert)
            continue;
        ++checked;
        const QString title = QString::fromStdString(descriptor.title);
        EXPECT_NE(title, title.toUpper()) << descriptor.id << " is titled " << descriptor.title;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(OperationHost, AChosenConversionRunsTheRealEngineBesideTheOriginal)
{
    std::shared_ptr<FileOperation> jpeg = host->registry().operation("image.convert.jpg");
    ASSERT_NE(jpeg, nullptr);
    auto job = host->submit(jpeg, { item(png()) });
    ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }, 60000));
    const JobResult result = job->result()->jobResult;
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(operationHostMagic(result.outputs.front(), 3), std::string("\xFF\xD8\xFF", 3));
    EXPECT_EQ(QFileInfo(result.outputs.front().toLocalFile()).absolutePath(), QString::fromStdString(folder.path().string()))
        << "beside the original, not in the fallback folder";
    EXPECT_EQ(host->jobs().jobs().size(), 1u);
}

// A job run from the wheel or the shelf has no window of its own: one that
// fails brings up the Jobs window, where its row says why, while one that
// succeeds brings up nothing.
TEST_F(OperationHost, AFailedJobBringsUpTheJobsWindowWhereItsRowSaysWhy)
{
    auto jobsWindowShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
            return window->isVisible() && qobject_cast<VeskJobsWindow*>(window) != nullptr;
        });
    };
    std::shared_ptr<FileOperation> jpeg = host->registry().operation("image.convert.jpg");
    ASSERT_NE(jpeg, nullptr);
    auto converted = host->submit(jpeg, { item(png()) });
    ASSERT_TRUE(test::waitWithEvents([&] { return converted->result().has_value(); }, 60000));
    ASSERT_TRUE(converted->result()->jobResult.failures.empty());
    EXPECT_FALSE(test::waitWithEvents(jobsWindowShown, 200)) << "a job that went well is not announced by a window";

    const std::filesystem::path damaged = folder.path() / "Besch\u00e4digt.png";
    std::ofstream(damaged) << "\x89PNG\r\n\x1a\n and nothing of a picture";
    auto failed = host->submit(jpeg, { item(damaged) });
    ASSERT_TRUE(test::waitWithEvents([&] { return failed->result().has_value(); }, 60000));
    ASSERT_EQ(failed->result()->jobResult.failures.size(), 1u);
    EXPECT_TRUE(test::waitWithEvents(jobsWindowShown, 5000));
}

TEST_F(OperationHost, TheFloatActionParksTheFilesOnTheShelf)
{
    auto job = host->submit(host->registry().operation("action.float"), { item(png()) });
    ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }));
    EXPECT_TRUE(job->result()->jobResult.failures.empty());
    ASSERT_EQ(operationHostTestShelf().items().size(), 1u);
    EXPECT_EQ(operationHostTestShelf().items().front().url.toLocalFile().toStdString(), png().string());
}

TEST_F(OperationHost, AJobsMoveIsFollowedByTheShelf)
{
    operationHostTestShelf().add({ item(png()) });
    const std::filesystem::path moved = folder.path() / "Moved.png";
    auto job = host->submit(std::make_shared<OperationHostMover>(moved), { item(png()) });
    ASSERT_TRUE(test::waitWithEvents([&] { return job->result().has_value(); }));
    ASSERT_TRUE(std::filesystem::exists(moved));
    ASSERT_EQ(operationHostTestShelf().items().size(), 1u);
    EXPECT_EQ(operationHostTestShelf().items().front().url, item(moved).url);
}

TEST_F(OperationHost, TheShelfsActionsButtonOffersTheOperationsForItsSelectionAndRunsTheChosenOne)
{
    // The menu runs its own loop: this timer, running inside it, reads it and
    // picks JPG (or closes it, so that the test fails rather than waits).
    std::vector<QString> offered;
    QTimer inside;
    QObject::connect(&inside, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !offered.empty())
            return;
        QAction* jpg = nullptr;
        for (QAction* action : menu->actions()) {
            offered.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->text() == QStringLiteral("Convert to JPG"))
                jpg = action;
        }
        if (jpg)
            jpg->trigger();
        menu->close();
    });
    inside.start(20);
    host->presentShelfActions(SelectionSnapshot({ item(png()) }));
    inside.stop();
    // Conversions, then tools, then the file actions, each group apart; every
    // entry reads as a verb, a conversion or an archive too, never a bare format.
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), QStringLiteral("Convert to JPG"));
    EXPECT_EQ(std::count(offered.begin(), offered.end(), QStringLiteral("-")), 2);
    EXPECT_NE(std::find(offered.begin(), offered.end(), QStringLiteral("Float")), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), QStringLiteral("Copy Path")), offered.end());
    // A tool or action the wheel names by a noun reads as what it does.
    for (const char* verb : { "Remove Metadata", "Upload to Filebin" })
        EXPECT_NE(std::find(offered.begin(), offered.end(), QString::fromUtf8(verb)), offered.end()) << verb;
    for (const char* noun : { "Metadata", "Filebin" })
        EXPECT_EQ(std::find(offered.begin(), offered.end(), QString::fromUtf8(noun)), offered.end()) << noun;
    EXPECT_EQ(std::find(offered.begin(), offered.end(), QStringLiteral("Convert to PNG")), offered.end());
    for (const QString& entry : offered)
        if (entry != QStringLiteral("-"))
            EXPECT_NE(entry, entry.toUpper()) << "a bare format in the menu: " << entry.toStdString();
    ASSERT_EQ(host->jobs().jobs().size(), 1u);
    const auto record = host->jobs().jobs().front();
    EXPECT_EQ(record->operationID(), "image.convert.jpg");
    ASSERT_TRUE(test::waitWithEvents([&] { return record->result().has_value(); }, 60000));
    ASSERT_EQ(record->result()->outputs.size(), 1u);
    EXPECT_EQ(operationHostMagic(record->result()->outputs.front(), 3), std::string("\xFF\xD8\xFF", 3));
}
