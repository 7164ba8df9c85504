/*
 * Keeps the application's English texts and their Vietnamese tables in step. The sources under the
 * module folder are scanned for calls of the known lookup functions: literal arguments become keys
 * at once, and a call with any other argument has to be named in a hand-kept list that says where
 * its keys come from. Both kinds of key are merged by table and compared with the tables, so that
 * neither a missing entry nor an unused one stays unnoticed. Some keys are made by running
 * application code under an English language override, which has to be ended again afterwards. The
 * last tests give the scanner and the table checks small inputs of their own, since a scanner that
 * finds too little would weaken the checks on the real sources.
 */
#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"
#include "KivoVeskApp/Recording/VeskAvatarStore.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsView.h"
#include "KivoVeskApp/tests/AppTextScan.h"
#include "Platform/Localization.h"
#include "Platform/RegularFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace kivo {
namespace {

// The macro has to expand to a string literal, because it is joined to the folder name by the
// compiler. The tests read the source tree through this path when they run, so the tree must still
// be there.
const std::filesystem::path appStringsModule = KIVO_SOURCE_DIR "/KivoVeskApp";

// The functions whose argument the application looks up, with their tables.
const std::vector<test::AppTextLookup>& appStringsLookups()
{
    // Each row gives a function, its table and the files it counts in. An empty table means that
    // the call names the table itself as its first argument, as localized("RecordingReview", ...)
    // does. An empty file list sets no limit; names as common as text and add are limited to
    // certain paths, because an unrelated text() elsewhere would be taken for a lookup. A new
    // wrapper function needs a row here, or the entries used only through it are reported as
    // stale.
    static const std::vector<test::AppTextLookup> lookups {
        { "localized", "", {} },
        { "optionsMenuText", "", {} },
        { "permissionPopoverText", "", {} },
        { "desktopOfferText", "KivoVeskApp", {} },
        { "hudText", "KivoVeskApp", {} },
        { "launcherText", "KivoVeskApp", {} },
        { "closeAlertText", "KivoVeskApp", {} },
        { "editorText", "KivoVeskApp", {} },
        { "uploadErrorText", "KivoVeskApp", {} },
        { "settingsViewText", "KivoVeskApp", {} },
        { "recorderText", "KivoVeskApp", {} },
        { "emojiPickerWord", "KivoVeskApp", {} },
        { "paletteWord", "KivoVeskApp", {} },
        { "objectElementWord", "KivoVeskApp", {} },
        { "dropText", "KivoVeskApp", {} },
        { "barDefaultText", "KivoVeskApp", {} },
        { "recordingMenuText", "KivoVeskApp", {} },
        { "menuText", "KivoVeskApp", { "Shell/VeskStatusMenu.cpp" } },
        { "text", "KivoVeskApp", { "VeskSettingsPanes/", "Canvas/VeskCanvasViewEvents.cpp" } },
        { "makeRow", "KivoVeskApp", { "VeskSettingsPanes/" } },
        { "switchRow", "KivoVeskApp", { "VeskSettingsPanes/" } },
        { "add", "KivoVeskApp", { "Recording/VeskRecordingMenuSection.cpp" } },
        { "reviewText", "RecordingReview", {} },
        { "timelineDrawText", "RecordingReview", {} },
        { "accessibleTimelineText", "RecordingReview", {} },
        { "accessibleTimelineFormat", "RecordingReview", {} },
        { "accessibleTimelineNumbered", "RecordingReview", {} },
        { "recordingOverlayText", "RecordingReview", {} },
        { "cameraBubbleText", "VeskCamera", {} },
        { "avatarMenuText", "VeskCamera", {} },
        { "barToolbarText", "RecordingToolbar", {} },
        { "renameToolText", "KivoVeskApp", {} },
        { "resizeToolText", "KivoVeskApp", {} },
    };
    return lookups;
}

using AppStringsKeys = std::vector<std::pair<std::string, std::string>>; // table, key

// A file that cannot be read gives an empty string instead of a failure. The readers of pairs and
// labels then find no keys in it, so a moved file can show up as table entries that no code looks
// up.
std::string appStringsSource(const std::string& file)
{
    return RegularFile::read(appStringsModule / file).value_or(std::string());
}

// The English text as the code makes it, whatever the test's locale.
template <typename Make>
std::string appStringsEnglish(Make make)
{
    // make has to run while the override is in force, because the English text is also the key: a
    // text made in another language would match no entry. The result is held in a local so that
    // the override can end before it is returned.
    setLanguageOverride("en");
    auto text = make();
    setLanguageOverride("");
    return text;
}

AppStringsKeys appStringsInstructionKeys()
{
    AppStringsKeys keys;
    using CaptureOverlayGeometry::InstructionContext;
    // Runs the function for 3 x 2 x 2 = 12 combinations. Those that give the same sentence repeat
    // it here, which does no harm because the keys end up in a set. The contexts are listed by
    // hand, so a new one has to be added for its sentences to be checked.
    for (auto context : { InstructionContext::capture, InstructionContext::recording, InstructionContext::controllerGone })
        for (bool windowMode : { false, true })
            for (bool scrolling : { false, true })
                keys.emplace_back("KivoVeskApp", appStringsEnglish([&] {
                    return CaptureOverlayGeometry::instructionText(context, windowMode, scrolling);
                }));
    return keys;
}

AppStringsKeys appStringsToolTitleKeys()
{
    AppStringsKeys keys;
    // title(kind) returns a text that is already translated, so it is called in English to get the
    // key back.
    for (auto kind : allVeskToolKinds)
        keys.emplace_back("KivoVeskApp", appStringsEnglish([&] { return title(kind); }));
    return keys;
}

AppStringsKeys appStringsPaneTitleKeys()
{
    AppStringsKeys keys;
    // titleKey returns the key itself and leaves the lookup to its callers, so no language
    // override is needed here, unlike for the tool titles.
    for (auto pane : VeskSettingsPanes::allCases)
        keys.emplace_back("KivoVeskApp", VeskSettingsPanes::titleKey(pane));
    return keys;
}

AppStringsKeys appStringsSearchTermKeys()
{
    AppStringsKeys keys;
    // settingsViewText translates the terms one at a time, so each term needs an entry of its own
    // in the table.
    for (auto pane : VeskSettingsPanes::allCases)
        if (pane != VeskSettingsPane::uploads) // the upload module's own labels, already localized
            for (const auto& term : VeskSettingsView::searchTerms(pane))
                keys.emplace_back("KivoVeskApp", term);
    return keys;
}

AppStringsKeys appStringsPairKeys(const std::string& file)
{
    AppStringsKeys keys;
    // The titles are read from the text of the file, not by running it. The whole file is
    // searched, so one call covers the pairs of every loop in it, and each title found is expected
    // in the KivoVeskApp table.
    for (const auto& title : test::appTextPairTitles(appStringsSource(file)))
        keys.emplace_back("KivoVeskApp", title);
    return keys;
}

// The rename sheet's field labels, from its table of fields ({ "objectName", "Label" }).
AppStringsKeys appStringsFieldLabelKeys(const std::string& file)
{
    AppStringsKeys keys;
    // The first string of a row has to begin with rename, which keeps other lists of two strings
    // out. The group takes the second string with its quotes and steps over escaped characters, so
    // a label holding \" does not end there. The closing brace must follow the label, so a row
    // with a third member does not match.
    for (const auto& label : test::appTextMatches(appStringsSource(file), R"re(\{\s*"rename\w+",\s*("(?:[^"\\]|\\.)*")\s*\})re"))
        keys.emplace_back("KivoVeskApp", label);
    return keys;
}

// The sentences an upload error carries, shown in the editor's upload control.
AppStringsKeys appStringsUploadErrorKeys()
{
    // The English sentence of the error is the key. Both sentences are given to each lookup that
    // names this function, and the set drops the repeats. The errors are temporaries, but their
    // texts are copied into strings before the return expression ends.
    return { { "KivoVeskApp", VeskUploadError::outcomeUnknown().what() }, { "KivoVeskApp", VeskUploadError::failed().what() } };
}

// Each lookup whose key is an expression, with where its keys come from: the
// code that makes them, or nothing when the function only passes on a key its
// callers give as a literal (those calls are read as lookups themselves).
struct AppStringsIndirect {
    // Path relative to the module folder, with forward slashes, as the scan names its files.
    std::string file;
    std::string function;
    // The argument as it is spelt in the source, not its value. Renaming the variable there means
    // changing it here too.
    std::string argument;
    // Called each time the keys are gathered, not when the list is built, so the English override
    // is in force only for that moment.
    std::function<AppStringsKeys()> keys;
};

const std::vector<AppStringsIndirect>& appStringsIndirectLookups()
{
    // File, function and argument together identify a row. That is why titleKey(pane) and
    // titleKey(m_pane) in VeskSettingsTab.cpp have a row each although their keys come from the
    // same function. A row with nullptr still matters: it adds no key, but it marks the call as
    // known. Give a row nullptr only if the literals of its callers are found through another
    // entry of appStringsLookups.
    static const std::vector<AppStringsIndirect> lookups {
        { "CaptureFlow/CaptureOverlayGeometry.cpp", "localized", "text", appStringsInstructionKeys },
        { "EditorModel/VeskToolKind.cpp", "localized", "info(kind).title", appStringsToolTitleKeys },
        { "Recording/VeskRecordingControlModel.cpp", "localized", "windowGoneNotice()",
            [] { return AppStringsKeys { { "KivoVeskApp", VeskRecordingControlModel::windowGoneNotice() } }; } },
        { "Recording/VeskAvatarStore.cpp", "localized", "invalidImageMessage",
            [] { return AppStringsKeys { { "VeskCamera", VeskAvatarError::invalidImageMessage } }; } },
        { "VeskSettingsWindow/VeskSettingsView.cpp", "settingsViewText", "term", appStringsSearchTermKeys },
        { "VeskSettingsWindow/VeskSettingsView.cpp", "settingsViewText", "VeskSettingsPanes::titleKey(pane)",
            appStringsPaneTitleKeys },
        { "VeskSettingsPanes/VeskSettingsTab.cpp", "text", "VeskSettingsPanes::titleKey(pane).c_str()", appStringsPaneTitleKeys },
        { "VeskSettingsPanes/VeskSettingsTab.cpp", "text", "VeskSettingsPanes::titleKey(m_pane).c_str()",
            appStringsPaneTitleKeys },
        { "VeskSettingsPanes/VeskSettingsTabCapture.cpp", "text", "titleKey",
            [] { return appStringsPairKeys("VeskSettingsPanes/VeskSettingsTabCapture.cpp"); } },
        { "VeskSettingsPanes/VeskSettingsTabOutput.cpp", "text", "titleKey",
            [] { return appStringsPairKeys("VeskSettingsPanes/VeskSettingsTabOutput.cpp"); } },
        { "VeskSettingsPanes/VeskSettingsTabOutput.cpp", "makeRow", "titleKey",
            [] { return appStringsPairKeys("VeskSettingsPanes/VeskSettingsTabOutput.cpp"); } },
        // Passed on from their callers' literals.
        { "VeskSettingsPanes/VeskSettingsTab.cpp", "text", "titleKey", nullptr },
        { "VeskSettingsPanes/VeskSettingsTab.cpp", "makeRow", "text(titleKey)", nullptr },
        { "VeskSettingsPanes/VeskSettingsTabRecording.cpp", "text", "titleKey", nullptr },
        { "VeskSettingsPanes/VeskSettingsTabRecording.cpp", "makeRow", "titleKey", nullptr },
        { "Recording/VeskRecordingMenuSection.cpp", "recordingMenuText", "title", nullptr },
        { "RecordingTimeline/RecordingTimelineAccessibility.cpp", "accessibleTimelineText", "english", nullptr },
        { "CaptureFlow/VeskDesktopShortcutsOffer.cpp", "localized", "english", nullptr },
        { "CaptureFlow/ScrollingCaptureHud.cpp", "localized", "english", nullptr },
        { "VeskSettingsWindow/VeskSettingsView.cpp", "localized", "english", nullptr },
        { "VeskSettingsPanes/VeskShortcutRecorder.cpp", "localized", "english", nullptr },
        { "VeskSettingsPanes/VeskSettingsTab.cpp", "localized", "english", nullptr },
        { "Review/RecordingReviewText.cpp", "localized", "english", nullptr },
        { "Canvas/EmojiPickerView.cpp", "localized", "english", nullptr },
        { "Canvas/VeskCharacterPalette.cpp", "localized", "english", nullptr },
        { "Canvas/VeskCanvasViewEvents.cpp", "localized", "english", nullptr },
        { "Canvas/VeskCanvasObjectElement.cpp", "localized", "english", nullptr },
        { "RecordingTimeline/RecordingTimelineDrawing.cpp", "localized", "english", nullptr },
        { "RecordingTimeline/RecordingTimelineAccessibility.cpp", "localized", "english", nullptr },
        { "Shell/VeskStatusDropWindow.cpp", "localized", "english", nullptr },
        { "Shell/VeskStatusMenu.cpp", "localized", "english", nullptr },
        { "Shell/VeskLauncherWindow.cpp", "localized", "english", nullptr },
        { "Editor/VeskEditorWindowController.cpp", "localized", "english", nullptr },
        { "EditorModel/VeskEditorText.cpp", "localized", "english", nullptr },
        { "EditorModel/VeskUploadError.cpp", "editorText", "english", nullptr },
        { "EditorModel/VeskUploadError.cpp", "uploadErrorText", "upload.what()", appStringsUploadErrorKeys },
        { "Editor/VeskUploadControl.cpp", "editorText", "uploadUnknownSentence", appStringsUploadErrorKeys },
        { "Recording/VeskRecordingOptionsMenu.cpp", "localized", "english", nullptr },
        { "Recording/VeskCameraBubbleView.cpp", "localized", "english", nullptr },
        { "Recording/VeskRecordingMenuSection.cpp", "localized", "english", nullptr },
        { "Recording/VeskRecordingPermissionPopover.cpp", "localized", "english", nullptr },
        { "Recording/VeskRecordingControlBar.cpp", "localized", "english", nullptr },
        { "Recording/VeskRecordingAvatarMenu.cpp", "localized", "english", nullptr },
        { "RecordingVideoOverlay/RecordingOverlayText.cpp", "localized", "englishKey", nullptr },
        { "Operations/VeskRenameTool.cpp", "localized", "english", nullptr },
        { "Operations/VeskResizeTool.cpp", "localized", "english", nullptr },
        { "Operations/VeskRenameTool.cpp", "renameToolText", "entry.label",
            [] { return appStringsFieldLabelKeys("Operations/VeskRenameTool.cpp"); } },
    };
    return lookups;
}

// Every text the application looks up, by table.
std::map<std::string, std::set<std::string>> appStringsAllKeys()
{
    // A table gets its set when its first key arrives, so a table that nothing looks up in is
    // absent from the map, not empty. Sets are used because the same key often arrives more than
    // once: the pane titles alone come in through three rows of the indirect list.
    std::map<std::string, std::set<std::string>> keys;
    for (const auto& key : test::appTextScanFolder(appStringsModule, appStringsLookups()).keys)
        keys[key.table].insert(key.key);
    // Rows without a function are skipped here, as calling an empty std::function would throw.
    // Their texts have already come in through the scan, as literals at the calls of the wrapper.
    for (const auto& indirect : appStringsIndirectLookups())
        if (indirect.keys)
            for (const auto& [table, key] : indirect.keys())
                keys[table].insert(key);
    return keys;
}

nlohmann::json appStringsTable(std::string_view table, const char* language)
{
    // Loading here, on each call, lets any test ask for a table without preparing it, so the tests
    // can run alone or in any order.
    loadVeskAppStrings();
    return test::appTextTable(table, language);
}

class VeskAppStrings : public ::testing::Test {
protected:
    // Runs after a failed assertion as well. The language test ends with "de" in force, and
    // without this reset the tests after it would start in that language.
    void TearDown() override { setLanguageOverride(""); }
};

// Each table has a Vietnamese entry, not empty, for every text looked up in
// it, and none for a text no code looks up.
TEST_F(VeskAppStrings, EveryLookedUpTextHasAVietnameseEntry)
{
    const auto keys = appStringsAllKeys();
    for (const auto table : veskAppStringTables()) {
        // Stops the test before keys.at below would throw for a table that has no keys. It also
        // catches a table that is still listed although no code uses it.
        ASSERT_TRUE(keys.count(std::string(table))) << table;
        for (const auto& problem : test::appTextTableProblems(appStringsTable(table, "vi"), keys.at(std::string(table))))
            ADD_FAILURE() << table << ": " << problem;
    }
    // Every table the sources look up in is one of ours.
    for (const auto& [table, tableKeys] : keys)
        EXPECT_NE(std::find(veskAppStringTables().begin(), veskAppStringTables().end(), table), veskAppStringTables().end())
            << "a table without translations: " << table;
}

TEST_F(VeskAppStrings, TranslationsKeepEveryPlaceholder)
{
    // Compares each translation with its own key, so no scan of the sources is needed. Values are
    // put in at run time, and a placeholder that is lost or moved would drop a value or show it in
    // the wrong place.
    for (const auto table : veskAppStringTables())
        for (const auto& problem : test::appTextPlaceholderProblems(appStringsTable(table, "vi")))
            ADD_FAILURE() << table << ": " << problem;
}

// A lookup whose key the sources do not show as a literal must say where its
// keys come from, or its texts could go untranslated unseen.
TEST_F(VeskAppStrings, EveryIndirectLookupIsAccountedFor)
{
    std::set<std::string> known;
    // The name is built from all three parts by the scanner's own helper, so that both sides spell
    // it alike. A new call with a computed key fails this test until appStringsIndirectLookups has
    // a row for it.
    for (const auto& indirect : appStringsIndirectLookups())
        known.insert(test::appTextIndirectName(indirect.file, indirect.function, indirect.argument));
    for (const auto& problem :
        test::appTextIndirectMismatches(test::appTextScanFolder(appStringsModule, appStringsLookups()).indirect, known))
        ADD_FAILURE() << problem;
}

TEST_F(VeskAppStrings, TheApplicationSpeaksTheChosenLanguage)
{
    loadVeskAppStrings();
    // A lambda, because the text is looked up when instructionText runs. A string made once here
    // would not follow the overrides set below.
    const auto hint = [] {
        return CaptureOverlayGeometry::instructionText(CaptureOverlayGeometry::InstructionContext::capture, false, false);
    };
    // The three checks take different ways to a translation: instructionText and title look their
    // texts up inside, and localized is called directly with a table other than KivoVeskApp.
    setLanguageOverride("vi");
    EXPECT_EQ(hint(), "Kéo để chụp · Space: Cửa sổ · Esc: Hủy");
    EXPECT_EQ(title(VeskToolKind::blur), "Làm mờ / Che");
    EXPECT_EQ(localized("RecordingReview", "Save this recording?"), "Lưu bản quay này?");
    // For a language without a translation the lookup gives back its key, which is the English
    // text.
    setLanguageOverride("de");
    EXPECT_EQ(hint(), "Drag to capture · Space: Window · Esc: Cancel");
}

struct AppTextLiteralCase {
    // The argument as it would stand in a source file, with its quotes and escapes.
    const char* expression;
    // The texts the argument can yield. It stays empty when no string literal is found, which is
    // what makes a lookup indirect.
    std::vector<std::string> values;
};

TEST(AppTextScan, ReadsLiteralsAsTheCompilerDoes)
{
    const std::vector<AppTextLiteralCase> cases {
        { R"("Plain")", { "Plain" } },
        { R"("Joined " "over lines")", { "Joined over lines" } },
        { R"(on ? "A" : "B")", { "A", "B" } },
        { R"("Space \u00B7 Esc")", { "Space \xC2\xB7 Esc" } },
        { R"("Say \"hi\"\n")", { "Say \"hi\"\n" } },
        { R"('"', name)", {} },
        { R"(english)", {} },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(test::appTextLiterals(testCase.expression), testCase.values) << testCase.expression;
}

TEST(AppTextScan, FindsLookupsAndTellsIndirectOnesApart)
{
    // The // inside the address does not start a comment, and a scanner that cut the line there
    // would miss the lookup behind it. The definition of hudText is not a call of it and must not
    // be reported, but the localized call in its body is one, with the parameter as its key.
    const std::string source = R"cpp(
QString hudText(const char* english) { return QString::fromStdString(localized("KivoVeskApp", english)); }
// hudText("In a comment")
void build() {
    auto url = "https://example.org"; hudText("After a URL");
    label->setText(hudText(busy ? "Busy" : "Idle"));
    label->text();
    hudText(someKey);
    /* hudText("Commented out") */
    otherText("Not a lookup");
    localized("RecordingReview",
        "Two " "lines");
}
)cpp";
    // text is limited to another folder, so label->text() in CaptureFlow/Hud.cpp must not be
    // reported at all, not even as indirect.
    const std::vector<test::AppTextLookup> lookups { { "localized", "", {} }, { "hudText", "KivoVeskApp", {} },
        { "text", "KivoVeskApp", { "Elsewhere/" } } };
    const auto result = test::appTextScanSource("CaptureFlow/Hud.cpp", source, lookups);
    std::vector<std::string> keys;
    for (const auto& key : result.keys)
        keys.push_back(key.table + "/" + key.key);
    // Sorted so that the test does not depend on the order in which the scanner finds the calls.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string> { "KivoVeskApp/After a URL", "KivoVeskApp/Busy", "KivoVeskApp/Idle",
                        "RecordingReview/Two lines" }));
    std::vector<std::string> indirect;
    for (const auto& call : result.indirect)
        indirect.push_back(call.function + "(" + call.argument + ")");
    std::sort(indirect.begin(), indirect.end());
    EXPECT_EQ(indirect, (std::vector<std::string> { "hudText(someKey)", "localized(english)" }));
}

TEST(AppTextScan, ReadsTheTitlesOfPairs)
{
    // Covers both spellings of a pair, with and without template arguments. In the second pair
    // both members are strings, and only the latter, "Stop", is the title.
    const std::string source = R"cpp(
for (const auto& [kind, title] : { std::pair { Kind::copy, "Copy" }, std::pair<std::string, const char*> { "stop", "Stop" } })
)cpp";
    EXPECT_EQ(test::appTextPairTitles(source), (std::vector<std::string> { "Copy", "Stop" }));
}


// The table checks themselves, on a small table with one fault of each kind.
TEST(AppTextScan, TellsWhatATableGetsWrong)
{
    const auto table = nlohmann::json::parse(R"({
        "Save": "Lưu", "Blank": " ", "Stale": "Cũ",
        "Copied %@ of %lld": "Đã chép %lld / %@", "%1 of %2": "%2 trên %1", "Uploaded to %@": "Đã tải lên"
    })");
    // Blank is translated by a single space, which counts as empty. Missing stands only in this
    // set and Stale only in the table, so each side of the comparison has one text that the other
    // lacks.
    const std::set<std::string> keys { "Save", "Blank", "Missing", "Copied %@ of %lld", "%1 of %2", "Uploaded to %@" };
    EXPECT_EQ(test::appTextTableProblems(table, keys),
        (std::vector<std::string> { "empty translation for: Blank", "no translation for: Missing", "no code looks up: Stale" }));
    // Values filled in order may not move; numbered ones may.
    EXPECT_EQ(test::appTextPlaceholderProblems(table),
        (std::vector<std::string> { "placeholders differ: Copied %@ of %lld", "placeholders differ: Uploaded to %@" }));
}

}
}
