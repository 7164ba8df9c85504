/*
 * Checks the texts and small decisions behind the upload control without showing it: error
 * messages, what counts as a web link, the percent label, the control's width and the destination
 * offered. Most tests are tables or single calls. The last one builds a real workflow on a
 * temporary folder and in-memory defaults, and resolves the destination again after each change of
 * configuration or preference.
 */
#include "KivoActions/Upload/FilebinError.h"
#include "KivoActions/Upload/KeychainError.h"
#include "KivoVeskApp/Editor/VeskUploadControl.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"
#include "KivoVeskApp/EditorModel/VeskUploadState.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "Platform/Defaults.h"
#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowError.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace {

TEST(VeskUploadTexts, ErrorsMapToTheirUserTextsInOrder)
{
    struct Case {
        std::exception_ptr error;
        std::string text;
    };
    // The same error type can go both ways: KeychainError -34018 and WorkflowError
    // containerUnavailable get a text of their own, while notAvailable and database keep their
    // what(). An HTTP error from Filebin likewise keeps its own description.
    const Case cases[] = {
        { std::make_exception_ptr(WorkflowError(WorkflowError::Case::containerUnavailable)),
            "Shared container unavailable (containerUnavailable). Capture, editing and saving still work. Reinstall "
            "the signed app to enable uploads." },
        { std::make_exception_ptr(KeychainError(-34018)),
            "Shared upload credentials are unavailable in this build. Use a signed Release-Direct app with the shared "
            "Keychain entitlement." },
        { std::make_exception_ptr(WorkflowError(WorkflowError::Case::inputChanged)),
            "The screenshot changed during upload. Retry with a new snapshot." },
        { std::make_exception_ptr(VeskUploadError::outcomeUnknown()),
            "Upload outcome unknown. Retry may create a duplicate upload." },
        { std::make_exception_ptr(VeskUploadError::failed()), "Upload failed. Retry or choose another destination." },
        { std::make_exception_ptr(FilebinError::http(403)), FilebinError::http(403).errorDescription() },
        { std::make_exception_ptr(KeychainError(KeychainError::notAvailable)), KeychainError(KeychainError::notAvailable).what() },
        { std::make_exception_ptr(WorkflowError(WorkflowError::Case::database)), WorkflowError(WorkflowError::Case::database).what() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(uploadErrorMessage(c.error), c.text);
}

TEST(VeskUploadTexts, OnlyHttpAndHttpsCountAsLinks)
{
    struct Case {
        const char* text;
        bool link;
    };
    // A scheme alone is not enough: ftp and mailto have one and are refused. A key without a
    // scheme and an empty text give an empty optional.
    const Case cases[] = {
        { "https://filebin.net/abc", true },
        { "HTTP://Example.test/x.png", true },
        { "ftp://example.test/x.png", false },
        { "shots/3f2a/Kivo Vesk 2026-12-14 at 10.00.00.png", false },
        { "mailto:someone@example.test", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(veskUploadWebLink(c.text).has_value(), c.link) << c.text;
}

TEST(VeskUploadTexts, PercentLabelTruncatesAndClamps)
{
    // The label cuts off and does not round: 42.9 becomes 42, and 99.9 stays at 99 so that 100 is
    // not shown early. Values outside 0 to 1 are clamped, so 1.7 gives 100 and -0.2 gives 0.
    EXPECT_EQ(veskUploadPercentLabel(0.429), "42 %");
    EXPECT_EQ(veskUploadPercentLabel(0.999), "99 %");
    EXPECT_EQ(veskUploadPercentLabel(1.7), "100 %");
    EXPECT_EQ(veskUploadPercentLabel(-0.2), "0 %");
}

TEST(VeskUploadTexts, TheControlIsNeverNarrowerThan184)
{
    const double width = VeskUploadControl::controlWidth();
    // The exact width is left open. 184 is the floor, and staying below 400 keeps the control from
    // growing without limit.
    EXPECT_GE(width, 184);
    EXPECT_LT(width, 400);
}

TEST(VeskUploadTexts, TheDestinationShownFollowsThePreferenceAndTheSharedConfiguration)
{
    test::TemporaryFolder folder;
    auto defaults = Defaults::inMemory();
    VeskUploadWorkflow::Setup setup;
    setup.privateFallback = folder / "private";
    setup.privateDefaults = Defaults::inMemory();
    setup.clients = UploadClients { [](const S3Configuration& c) { return S3Client(c); }, FilebinClient() };
    setup.secrets = nullptr;
    class NoSecret final : public WorkflowSecretStore {
    public:
        // Reading finds no secret and replacing one stores nothing, so the R2 setup below stays
        // incomplete whatever save() is given.
        std::optional<std::string> read() override { return std::nullopt; }
        void replace(const std::string&) override { }
    };
    setup.secrets = std::make_shared<NoSecret>();
    // The lambda copies setup, so it must be complete by now; the change to privateFallback
    // further down does not reach this factory. Each call builds a new workflow on the same folder
    // and defaults, which is why later calls see the saved settings.
    const VeskUploadWorkflow::Factory factory = [setup] { return VeskUploadWorkflow::make(setup); };

    EXPECT_EQ(resolveUploadDestination(*defaults, factory), VeskUploadDestination::filebin) << "nothing set up";
    UploadSettings settings;
    settings.endpoint = "https://account.r2.example.test";
    settings.bucket = "shots";
    settings.accessKeyID = "AKIDEXAMPLE";
    factory().config->save(settings, "", 0);
    EXPECT_EQ(resolveUploadDestination(*defaults, factory), VeskUploadDestination::r2) << "the secret is not asked for";
    EXPECT_FALSE(VeskUploadWorkflow::isR2Ready(*factory().config)) << "but an upload needs it";

    // An explicit preference wins, even though the saved R2 settings would be picked
    // automatically.
    defaults->setString(VeskSettingsStore::uploadDestinationKey, "filebin");
    EXPECT_EQ(resolveUploadDestination(*defaults, factory), VeskUploadDestination::filebin);
    defaults->setString(VeskSettingsStore::uploadDestinationKey, "auto");
    const VeskUploadWorkflow::Factory broken = [] () -> VeskUploadWorkflow { throw WorkflowError(WorkflowError::Case::containerUnavailable); };
    // With "auto" and a workflow that cannot be built, the error is not passed on; the answer is
    // R2.
    EXPECT_EQ(resolveUploadDestination(*defaults, broken), VeskUploadDestination::r2);

    // A private folder that cannot be made fails the build of the workflow.
    std::ofstream(folder / "blocked") << "a file";
    setup.privateFallback = folder / "blocked" / "KivoWorkflow";
    EXPECT_ANY_THROW(VeskUploadWorkflow::make(setup));
}

}
