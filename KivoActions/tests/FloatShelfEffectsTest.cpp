/*
 * Feeds file events such as renames and moves to a shelf and checks what becomes of its entries,
 * selection, metadata lines and access leases. One test goes the whole way: a real rename on disk
 * runs through a JobRunner, its effects are published on a channel, and the connected shelf
 * reacts. The other skips job and channel and hands built events straight to apply(), so it needs
 * no files on disk. The event's direction, the kind of effect, its placement and the fate of the
 * source decide together whether an entry is rewritten.
 */
#include "FloatShelfHarness.h"

#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"

#include <filesystem>

namespace kivo::test {
namespace {

// A job that renames its file on disk and publishes the rename, as the
// family's rename action does.
class ShelfRenamingOperation : public FileOperation {
public:
    explicit ShelfRenamingOperation(std::string newName) : m_newName(std::move(newName)) { }
    OperationDescriptor descriptor() const override
    {
        OperationDescriptor d;
        d.id = "action.rename";
        d.kind = OperationKind::action;
        d.title = "Rename";
        return d;
    }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    // Renames the first item only, so the request must hold at least one. The new name stays in
    // the source's folder, and the throwing form of rename means that a failure leaves before an
    // effect is built.
    JobResult runResult(const OperationRequest& request, const ProgressFunction&) override
    {
        const std::filesystem::path from = request.items.front().url.toLocalFile().toStdString();
        const std::filesystem::path to = from.parent_path() / m_newName;
        std::filesystem::rename(from, to);
        LocalEffect effect;
        effect.id = QUuid::createUuid();
        effect.kind = LocalEffect::Kind::rename;
        effect.originalURL = request.items.front().url;
        effect.resultingURL = QUrl::fromLocalFile(QString::fromStdString(to.string()));
        // A rename that is not published leaves the shelf alone, as the case table below shows, so
        // the effect has to claim its placement for the entry to move.
        effect.placement = LocalEffect::Placement::published;
        effect.scopeLease = SecurityScopeLease::make({ effect.resultingURL });
        JobResult::Fields fields;
        fields.total = 1;
        fields.effects = { effect };
        fields.successfulItemCount = 1;
        return JobResult::make(std::move(fields));
    }

private:
    std::string m_newName;
};

TEST(FloatShelfEffects, ARenamePublishedByAJobMovesTheEntryAndReloadsItsLine)
{
    // Declared before the harness so that it is destroyed after the shelf connected to it.
    LocalEffectChannel channel;
    FloatShelfHarness harness;
    harness.shelf.add(harness.items({ "first.txt", "notes.txt", "last.txt" }));
    harness.shelf.connect([](const SelectionSnapshot&) { }, channel);
    harness.shelf.show();
    // With the first loads finished, none is still reading the old path when the file is renamed.
    ASSERT_TRUE(harness.previewsSettled());
    FloatShelfState state = harness.shelf.state();
    state.selection = { harness.shelf.items()[1].url };
    harness.shelf.setState(state);
    // auto copies the shared pointer, which keeps the old lease comparable after its URL has left
    // the shelf.
    const auto oldLease = harness.shelf.scopeLeases().at(harness.shelf.items()[1].url);

    OutputLocationResolver resolver([] { return std::vector<QUrl>(); }, QUrl::fromLocalFile("/tmp"),
        [] { return KivoPreferences::SaveLocation::besideOriginal; }, [](const QUrl&) { return std::optional<QUrl>(); });
    JobRunner runner(std::move(resolver));
    ShelfRenamingOperation rename("renamed notes.md");
    JobResult result = runner.run(rename, { harness.shelf.items()[1] }, std::nullopt, {}, [](double) { });
    ASSERT_EQ(result.effects.size(), 1u) << (result.failures.empty() ? "" : result.failures[0].message);
    // The checks that follow do not wait, so they expect the shelf to have handled the event by
    // the time publish() returns. The missing metadata line can be seen only in that gap, before
    // previewsSettled() lets the reload finish.
    channel.publish({ QUuid::createUuid(), result.effects, LocalEffectEvent::Direction::forward });

    const QUrl renamed = QUrl::fromLocalFile(QString::fromStdString((harness.folder / "renamed notes.md").string()));
    ASSERT_EQ(harness.shelf.items().size(), 3u);
    EXPECT_EQ(harness.shelf.items()[1].url, renamed); // in its place
    EXPECT_EQ(harness.selectedIndexes(), std::vector<int>({ 1 }));
    EXPECT_FALSE(harness.shelf.metadata().count(renamed)); // its line is made again
    // The new lease keeps the effect's lease and the file's old one alive.
    const auto& lease = harness.shelf.scopeLeases().at(renamed);
    ASSERT_EQ(lease->retained().size(), 2u);
    EXPECT_EQ(lease->retained()[0], result.effects[0].scopeLease);
    EXPECT_EQ(lease->retained()[1], oldLease);
    ASSERT_TRUE(harness.previewsSettled());
    // The new name's type: a Markdown document now, and the file still has its 4 bytes.
    const std::string line = harness.shelf.metadata().at(renamed);
    EXPECT_NE(line.find("Markdown"), std::string::npos) << line;
    EXPECT_NE(line.find("4 bytes"), std::string::npos) << line;
}

TEST(FloatShelfEffects, EventsRewriteOnlyWhatTheyMovedForward)
{
    using Kind = LocalEffect::Kind;
    using Deletion = LocalEffect::SourceDeletion;
    using Placement = LocalEffect::Placement;
    using Direction = LocalEffectEvent::Direction;
    struct Effect {
        Kind kind;
        const char* from;
        const char* to;
        Deletion deletion = Deletion::notRequested;
        Placement placement = Placement::published;
    };
    // Selections are indexes: selected counts in shelf and selectedAfter in after, so a merge of
    // entries can shift them.
    struct Case {
        const char* name;
        std::vector<const char*> shelf; // paths below the folder
        std::vector<int> selected;
        std::vector<Effect> effects;
        Direction direction;
        std::vector<const char*> after;
        std::vector<int> selectedAfter;
    };
    // Moving folder a to c/a2 turns a/x.txt into c/a2/x.txt and leaves b/y.txt, which is not below
    // a. When folder a moves to m and a/x.txt has an effect of its own, the entry becomes
    // m/special.txt and not m/x.txt. When x and y both become a/z.txt one entry remains, and y's
    // selection at index 1 passes to it at index 0. An inverse event is read from the resulting
    // URL back to the original.
    const Case cases[] = {
        { "a rename", { "a/x.txt", "a/y.txt" }, { 0 }, { { Kind::rename, "a/x.txt", "a/z.txt" } }, Direction::forward,
            { "a/z.txt", "a/y.txt" }, { 0 } },
        { "a folder moved with its files", { "a/x.txt", "b/y.txt" }, {}, { { Kind::move, "a", "c/a2", Deletion::deleted } },
            Direction::forward, { "c/a2/x.txt", "b/y.txt" }, {} },
        { "the file's own remapping wins over its folder's", { "a/x.txt" }, {},
            { { Kind::move, "a", "m", Deletion::deleted }, { Kind::rename, "a/x.txt", "m/special.txt" } }, Direction::forward,
            { "m/special.txt" }, {} },
        { "two files onto one name keep the first", { "a/x.txt", "a/y.txt" }, { 1 },
            { { Kind::rename, "a/x.txt", "a/z.txt" }, { Kind::rename, "a/y.txt", "a/z.txt" } }, Direction::forward, { "a/z.txt" }, { 0 } },
        { "a copy changes nothing", { "a/x.txt" }, {}, { { Kind::copy, "a/x.txt", "a/c.txt" } }, Direction::forward, { "a/x.txt" }, {} },
        { "a move that kept its original changes nothing", { "a/x.txt" }, {},
            { { Kind::move, "a/x.txt", "b/x.txt", Deletion::originalKept } }, Direction::forward, { "a/x.txt" }, {} },
        { "an unpublished rename changes nothing", { "a/x.txt" }, {},
            { { Kind::rename, "a/x.txt", "a/z.txt", Deletion::notRequested, Placement::notPlaced } }, Direction::forward, { "a/x.txt" }, {} },
        { "undoing a rename brings the old name back", { "a/z.txt" }, { 0 }, { { Kind::rename, "a/x.txt", "a/z.txt" } },
            Direction::inverse, { "a/x.txt" }, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatShelfHarness harness;
        auto url = [&](const char* path) { return QUrl::fromLocalFile(QString::fromStdString((harness.folder / path).string())); };
        // The size of 7 serves as a marker: the last check tells rewritten entries from untouched
        // ones by whether they still have a size.
        std::vector<FileItem> items;
        for (const char* path : c.shelf)
            items.emplace_back(url(path), FileKind::document, 7);
        harness.shelf.add(items);
        FloatShelfState state = harness.shelf.state();
        for (int i : c.selected)
            state.selection.insert(url(c.shelf[i]));
        harness.shelf.setState(state);
        LocalEffectEvent event { QUuid::createUuid(), {}, c.direction };
        for (const Effect& e : c.effects) {
            LocalEffect effect;
            effect.kind = e.kind;
            effect.originalURL = url(e.from);
            effect.resultingURL = url(e.to);
            effect.sourceDeletion = e.deletion;
            effect.placement = e.placement;
            event.effects.push_back(effect);
        }
        harness.shelf.apply(event);
        std::vector<QUrl> expected;
        for (const char* path : c.after)
            expected.push_back(url(path));
        std::vector<QUrl> actual;
        for (const FileItem& item : harness.shelf.items())
            actual.push_back(item.url);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(harness.selectedIndexes(), c.selectedAfter);
        for (const FileItem& item : harness.shelf.items()) {
            // In the first case a/z.txt was not among the starting items, so it must have no size,
            // while a/y.txt beside it keeps its 7.
            bool unchanged = std::any_of(items.begin(), items.end(), [&](const FileItem& before) { return before.url == item.url; });
            EXPECT_EQ(item.fileSize.has_value(), unchanged); // moved items lose their size
        }
    }
}

}
}
