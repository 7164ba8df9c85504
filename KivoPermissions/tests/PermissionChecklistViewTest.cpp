/*
 * Builds the checklist widget over scripted permission answers, finds its rows, buttons and labels
 * by object name, and checks their text, emphasis and colours. After the list changes, a test
 * calls rebuildNow before looking rows up again, so that it reads current widgets. Presses on row
 * buttons take effect only once the event loop runs, so processEvents comes between a click and
 * its result. One helper also renders the whole view to an image, in light or dark.
 */
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoIcon.h"
#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionRow.h"
#include "KivoPermissions/PermissionStatusLabel.h"
#include "PermissionTestItems.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaIcon.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The returned content keeps the raw counter pointers, so the counters must outlive the view using
// it. A null counter makes its callback do nothing.
PermissionChecklistView::Content checklistContent(int* done = nullptr, int* later = nullptr)
{
    PermissionChecklistView::Content content;
    content.title = QStringLiteral("Set up Kivo Vesk");
    content.appSymbol = KivoIcons::symbol(KivoIcon::featureVesk);
    content.appTint = TileTint::kivo;
    content.footnote = QStringLiteral("You can change these later in Settings.");
    content.onDone = [done] {
        if (done)
            ++*done;
    };
    content.onLater = [later] {
        if (later)
            ++*later;
    };
    return content;
}

// Null means that the row or the button inside it was not found, which lets a test check that an
// action is not offered.
QAbstractButton* rowButton(QWidget& view, const std::string& id, const char* name)
{
    auto* row = view.findChild<PermissionRow*>(QStringLiteral("row:") + QString::fromStdString(id));
    return row ? row->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

// Null is accepted: qobject_cast passes it through and the answer is false, as it is for a button
// that is not a KivoButton.
bool isPrimary(QAbstractButton* button)
{
    auto* kit = qobject_cast<KivoButton*>(button);
    return kit && kit->style() == KivoButton::Style::primary;
}

QString rowStatus(QWidget& view, const std::string& id)
{
    auto* row = view.findChild<PermissionRow*>(QStringLiteral("row:") + QString::fromStdString(id));
    auto* label = row ? row->findChild<PermissionStatusLabel*>() : nullptr;
    return label ? label->title() : QString();
}

QImage renderChecklist(test::SetupFixture& f, PermissionChecklist& list, AppearanceMatch appearance)
{
    // Set before the view is built, so the view is created and drawn under the requested
    // appearance.
    PlissaAppearance::setOverride(appearance);
    PermissionChecklistView view(list, checklistContent());
    view.resize(view.sizeHint());
    view.show();
    QApplication::processEvents();
    view.rebuildNow();
    // Sized a second time because rebuilding the rows can change the size hint; the events after
    // it let the layout settle before the grab.
    view.resize(view.sizeHint());
    QApplication::processEvents();
    QImage image = view.grab().toImage();
    // The override is global, so it is cleared here to keep it from reaching later tests.
    PlissaAppearance::setOverride(std::nullopt);
    if (const QByteArray folder = qgetenv("KIVO_PERMISSIONS_SCREENSHOT_DIR"); !folder.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(
            appearance == AppearanceMatch::dark ? "permission-checklist-dark.png" : "permission-checklist-light.png"));
    return image;
}

}

TEST(PermissionChecklistView, StatusTextKeysAndIcons)
{
    using P = PermissionPresentation;
    using S = PermissionStatus;
    struct Case {
        S status;
        P presentation;
        const char* key;
        PlissaIconStatus icon;
    };
    // The presentation changes the wording and sometimes the weight: missing is "Not allowed" with
    // a warning for a permission, but "Off" with plain information for a setting.
    const Case cases[] = {
        { S::checking, P::permission, "Checking…", PlissaIconStatus::info },
        { S::granted, P::permission, "Allowed", PlissaIconStatus::success },
        { S::granted, P::setting, "On", PlissaIconStatus::success },
        { S::missing, P::permission, "Not allowed", PlissaIconStatus::warning },
        { S::missing, P::setting, "Off", PlissaIconStatus::info },
        { S::denied, P::setting, "Turned off in Settings", PlissaIconStatus::warning },
        { S::needsApproval, P::permission, "Needs approval", PlissaIconStatus::warning },
        { S::restartRequired, P::permission, "Restart needed", PlissaIconStatus::warning },
        { S::unverifiable, P::permission, "Can't verify", PlissaIconStatus::info },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionPresentationRules::statusTextKey(c.status, c.presentation), c.key);
        EXPECT_EQ(PermissionPresentationRules::statusIcon(c.status, c.presentation), c.icon) << c.key;
    }
}

TEST(PermissionChecklistView, TheNextStepIsProminentAndDoneWaitsForRequiredItems)
{
    test::SetupFixture f;
    f.answers = { { "screenCapture", PermissionStatus::granted }, { "notifications", PermissionStatus::granted },
        { "camera", PermissionStatus::denied } };
    auto list = f.make(f.onboardingItems());
    list->refresh();
    int done = 0, later = 0;
    PermissionChecklistView view(*list, checklistContent(&done, &later));
    view.rebuildNow();
    // screenCapture and notifications are granted, globalShortcuts and loginItem are not. The
    // optional camera is not counted, which leaves 2 of 4.
    EXPECT_EQ(view.findChild<QLabel*>("progress")->text(), QStringLiteral("2 of 4 ready"));
    auto* prominent = rowButton(view, "globalShortcuts", "cta");
    ASSERT_TRUE(prominent);
    EXPECT_TRUE(isPrimary(prominent));
    EXPECT_EQ(prominent->text(), QStringLiteral("Open Settings"));
    // Only the next step is emphasised. loginItem also has an action, but it waits behind the
    // required globalShortcuts.
    EXPECT_FALSE(isPrimary(rowButton(view, "loginItem", "cta")));
    EXPECT_EQ(rowButton(view, "loginItem", "cta")->text(), QStringLiteral("Turn On"));
    EXPECT_FALSE(rowButton(view, "screenCapture", "cta")) << "a granted item has no call to action";
    EXPECT_EQ(rowStatus(view, "globalShortcuts"), QStringLiteral("Off"));
    EXPECT_EQ(rowStatus(view, "camera"), QStringLiteral("Turned off in Settings"));
    // This pointer is used again after the next rebuildNow, so the Done button has to survive a
    // rebuild. Row buttons are looked up afresh each time.
    auto* doneButton = view.findChild<KivoButton*>("done");
    EXPECT_FALSE(doneButton->isEnabled());
    QTest::mouseClick(view.findChild<QAbstractButton*>("later"), Qt::LeftButton);
    EXPECT_EQ(later, 1);

    // With the keys free, the recommended login item is the next step and Done opens.
    f.answers["globalShortcuts"] = PermissionStatus::granted;
    list->refresh();
    view.rebuildNow();
    EXPECT_TRUE(doneButton->isEnabled());
    EXPECT_TRUE(isPrimary(rowButton(view, "loginItem", "cta")));
    EXPECT_FALSE(isPrimary(rowButton(view, "camera", "cta"))) << "optional items are never prominent";
    QTest::mouseClick(doneButton, Qt::LeftButton);
    EXPECT_EQ(done, 1);
}

TEST(PermissionChecklistView, PressingTheCallToActionRunsItAfterThePress)
{
    test::SetupFixture f;
    f.answers["screenCapture"] = PermissionStatus::granted;
    auto list = f.make(f.onboardingItems());
    list->refresh();
    PermissionChecklistView view(*list, checklistContent());
    view.rebuildNow();
    QTest::mouseClick(rowButton(view, "globalShortcuts", "cta"), Qt::LeftButton);
    // The click has been delivered but its action is only queued, so nothing is open until the
    // events below are processed.
    EXPECT_TRUE(f.opened.empty());
    QApplication::processEvents();
    EXPECT_EQ(f.opened, std::vector<std::string> { "gnome-control-center keyboard" });
    EXPECT_EQ(list->focusedItemID(), "globalShortcuts");
}

TEST(PermissionChecklistView, ManualConfirmationAndSectionsShown)
{
    test::SetupFixture f;
    auto files = f.item("fullDiskAccess", "Full Disk Access", "Open images from any folder.",
        PermissionRequirement::recommended, "internaldrive", TileTint::sky);
    files.allowsManualConfirm = true;
    files.destination = SettingsDestination::privacy(PrivacyAnchor::allFiles);
    f.answers["fullDiskAccess"] = PermissionStatus::unverifiable;
    auto list = f.make({ files });
    list->refresh();
    PermissionChecklistView view(*list, checklistContent());
    view.rebuildNow();
    // A section heading appears only when it has items, and the single item here is recommended.
    EXPECT_FALSE(view.findChild<QLabel*>("section:Optional"));
    EXPECT_FALSE(view.findChild<QLabel*>("section:Required"));
    EXPECT_TRUE(view.findChild<QLabel*>("section:Recommended"));
    auto* confirm = rowButton(view, "fullDiskAccess", "manualConfirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Runs the queued confirmation; rebuilding before this would still show the button.
    QApplication::processEvents();
    view.rebuildNow();
    EXPECT_FALSE(rowButton(view, "fullDiskAccess", "manualConfirm"));
    // The check still answers unverifiable; the label changes because of the stored confirmation.
    EXPECT_EQ(rowStatus(view, "fullDiskAccess"), QStringLiteral("Marked done"));

    // Back from the settings without success: the row offers the restart.
    list->openSettings("fullDiskAccess");
    // openSettings marks the item as pending, and an answer that is still unverifiable counts as
    // no success, even though the item was confirmed by hand.
    list->handleReturnFromSettings();
    view.rebuildNow();
    ASSERT_TRUE(rowButton(view, "fullDiskAccess", "restart"));
    EXPECT_EQ(rowButton(view, "fullDiskAccess", "restart")->text(), QStringLiteral("Restart Kivo Vesk"));
}

TEST(PermissionChecklistView, LooksFinishedInLightAndDark)
{
    test::SetupFixture f;
    f.answers = { { "screenCapture", PermissionStatus::granted }, { "notifications", PermissionStatus::granted },
        { "camera", PermissionStatus::denied } };
    auto list = f.make(f.onboardingItems());
    list->refresh();
    // Both images come from the same list and answers, so only the appearance differs.
    const QImage light = renderChecklist(f, *list, AppearanceMatch::light);
    const QImage dark = renderChecklist(f, *list, AppearanceMatch::dark);
    ASSERT_EQ(light.width(), 560);
    ASSERT_GT(light.height(), 500);
    // The panel surface: light behind light ink, dark behind dark.
    const QPoint inside(12, light.height() / 2);
    // qGray runs from 0 to 255. The wide gap between 70 and 200 leaves room for small colour
    // changes while still catching a panel drawn in the wrong appearance.
    EXPECT_GT(qGray(light.pixel(inside)), 200);
    EXPECT_LT(qGray(dark.pixel(inside)), 70);
}
