/*
 * Runs UploadSettingsView and its model together, with key presses and clicks sent to the real
 * widgets. Showing the view starts the load; the form stays disabled until the model has loaded.
 * The load and save callbacks block on gates, so a test can check the state in between, open the
 * gate and then pump events until the model or view moves on.
 */
#include "ScriptedTransport.h"

#include "KivoActions/Upload/UploadSettingsModel.h"
#include "KivoActions/Upload/UploadSettingsView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace kivo;
using namespace kivo::test;
using Status = UploadSettingsModel::Status;

namespace uploadSettingsViewTestLocal {

bool settingsViewProcessUntil(const std::function<bool()>& condition)
{
    // A gate that stays closed by mistake shows up as a false result after 30 seconds instead of a
    // hang.
    QDeadlineTimer deadline(30'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Storage calls wait at a gate the test opens, so in-between states can be seen.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Never set back to false, so one release lets through the present waiters and all later ones.
    bool open = false;
    void wait()
    {
        std::unique_lock guard(lock);
        // The predicate lets a caller pass at once if release came first, and sends it back to
        // waiting after a spurious wake-up.
        changed.wait(guard, [&] { return open; });
    }
    void release()
    {
        {
            // The inner block unlocks before notifying, so a woken thread doesn't run straight
            // into a lock that is still held.
            std::lock_guard guard(lock);
            open = true;
        }
        changed.notify_all();
    }
};

class UploadSettingsViewTest : public testing::Test {
protected:
    // The gates and the counter must be declared before the model, whose callbacks copy them
    // during initialization.
    std::shared_ptr<Gate> loadGate = std::make_shared<Gate>();
    std::shared_ptr<Gate> saveGate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    UploadSettingsModel model {
        [gate = loadGate, loads = loads] {
            gate->wait();
            ++*loads;
            UploadSettingsModel::Draft draft;
            // The access key is left out, so a test that wants a valid draft has to type one.
            draft.settings.endpoint = "https://acc.r2.example.com";
            draft.settings.bucket = "shots";
            draft.secret.value = "secret";
            return draft;
        },
        [gate = saveGate](const UploadSettings&, const std::string&, int) { gate->wait(); },
        [](std::exception_ptr) { return false; }, "", &UploadSettingsModel::describe,
    };

    ~UploadSettingsViewTest() override
    {
        // Runs before the members are destroyed. A test that stops early at a failed ASSERT may
        // leave a callback waiting, and this lets it finish.
        loadGate->release();
        saveGate->release();
    }
};

}
using namespace uploadSettingsViewTestLocal;

TEST_F(UploadSettingsViewTest, DisabledUntilLoadedThenEnabledWithoutUserAction)
{
    UploadSettingsView view(&model);
    view.resize(560, 700);
    view.show();
    // The load is still held at its gate, so the disabled state can't change while these checks
    // run.
    EXPECT_FALSE(view.field("Endpoint")->isEnabled());
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_FALSE(view.testButton()->isEnabled());
    loadGate->release();
    ASSERT_TRUE(settingsViewProcessUntil([&] { return model.isLoaded(); }));
    EXPECT_TRUE(view.field("Endpoint")->isEnabled());
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.field("Bucket")->text(), "shots");
    EXPECT_EQ(view.field("Secret Access Key")->echoMode(), QLineEdit::Password);

    // Shown again: no second load.
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    // The counter rises once per load that got past the gate, so 1 means that showing the view
    // again reused the loaded draft.
    EXPECT_EQ(loads->load(), 1);
}

TEST_F(UploadSettingsViewTest, TypingEditsTheDraftAndSaveIsDisabledWhileSaving)
{
    UploadSettingsView view(&model);
    view.show();
    loadGate->release();
    ASSERT_TRUE(settingsViewProcessUntil([&] { return model.isLoaded(); }));

    QTest::keyClicks(view.field("Access Key ID"), "AKID");
    EXPECT_EQ(model.settings().accessKeyID, "AKID");
    // Return in a field saves like the button does. The typed key was the only missing part, so
    // validation passes and the save then stays at its gate.
    QTest::keyClick(view.field("Access Key ID"), Qt::Key_Return);
    EXPECT_TRUE(view.saving());
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_TRUE(view.field("Bucket")->isEnabled()) << "fields stay editable during a save";
    QTest::keyClick(view.field("Bucket"), Qt::Key_Return); // ignored while saving
    saveGate->release();
    ASSERT_TRUE(settingsViewProcessUntil([&] { return !view.saving(); }));
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_EQ(model.status(), Status::connected("Upload settings saved."));
    EXPECT_EQ(model.revision(), 1) << "one save, not two";
}

TEST_F(UploadSettingsViewTest, HidingDuringATestCancelsIt)
{
    auto requestGate = std::make_shared<Gate>();
    model.setMakeClient([requestGate](const S3Configuration& configuration) {
        ScriptedClient scripted([requestGate](auto&, auto&) {
            // Holds the answer back, so the status is sure to be testing when the view is hidden.
            requestGate->wait();
            return ScriptedTransport::Step(answer(200));
        });
        return scripted.client;
    });
    UploadSettingsView view(&model);
    view.show();
    loadGate->release();
    ASSERT_TRUE(settingsViewProcessUntil([&] { return model.isLoaded(); }));
    QTest::keyClicks(view.field("Access Key ID"), "AKID");
    view.testButton()->click();
    EXPECT_EQ(model.status(), Status::testing());
    EXPECT_FALSE(view.testButton()->isEnabled());
    view.hide();
    EXPECT_EQ(model.status(), Status::idle());
    // The fixture's destructor doesn't know this gate, so it must be opened here, or the held
    // request would never end.
    requestGate->release();
}

TEST(UploadSettingsViewLabels, TenLabelsInOrderForAnyLanguage)
{
    // With no language given, and with one that has no real texts, the labels must come out the
    // same instead of empty or missing.
    for (std::optional<std::string> language : { std::optional<std::string>(), std::optional<std::string>("xx-none") }) {
        auto labels = UploadSettingsView::localizedLabels(language);
        ASSERT_EQ(labels.size(), 10u);
        EXPECT_EQ(labels.front(), "S3/R2 bucket");
        EXPECT_EQ(labels.back(), "Save");
    }
}

// Renders the form in its main states for a person to look at.
TEST_F(UploadSettingsViewTest, RendersEachState)
{
    // When the variable is unset no image is written, but the checks below still run.
    const char* out = std::getenv("KIVO_RENDER_DIR");
    UploadSettingsView view(&model);
    view.resize(560, 720);
    view.show();
    if (out)
        view.grab().save(QString(out) + "/upload-settings-loading.png");
    loadGate->release();
    ASSERT_TRUE(settingsViewProcessUntil([&] { return model.isLoaded(); }));
    model.setNotice("Upload settings changed in another app. Reloaded the latest settings; review them before saving again.");
    model.setSecret("");
    // With the access key and the secret both empty, validation fails before the save callback is
    // reached. The closed save gate therefore doesn't matter, and one pass of events is enough.
    model.save();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.status().kind, Status::Kind::failed);
    auto image = view.grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (out)
        image.save(QString(out) + "/upload-settings-failed.png");
}
