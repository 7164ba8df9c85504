#include "KivoVeskApp/CaptureFlow/VeskOnboarding.h"

#include "KivoDesign/KivoIcon.h"
#include "KivoPermissions/AppRelauncher.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionItems.h"
#include "KivoPermissions/PermissionProbes.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "KivoPermissions/PermissionStrings.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcutsOffer.h"
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/Recording/VeskRecordingShortcut.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopSession.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

constexpr const char* onboardingScreenItemID = "vesk.screenRecording";
constexpr const char* onboardingShortcutItemID = "vesk.shortcuts";

// The current keys, and which of them another program or the desktop holds.
// On GNOME with Wayland no program holds them and none can take one: the
// desktop's own shortcuts are the only road.
QString onboardingShortcutSummary(const VeskFeature& feature, bool desktopKeys)
{
    QStringList held;
    QStringList taken;
    for (const auto& [mode, key] : feature.hotKeys()) {
        const QString name = QString::fromStdString(key.displayString());
        held << name;
        if (feature.hotKeyRegistrationAttempted() && !feature.registeredHotKeyModes().count(mode))
            taken << name;
    }
    QString text = QStringLiteral("Kivo Vesk uses %1.").arg(held.join(QStringLiteral(", ")));
    if (desktopKeys)
        return text + QStringLiteral(" On GNOME with Wayland no app can take a key for itself: \u201cAdd to GNOME Shortcuts\u201d "
                                     "makes them GNOME's own shortcuts, which start Kivo Vesk.");
    // This window checks again by itself: there is nothing to confirm.
    if (!taken.isEmpty())
        text += QStringLiteral(" Another program holds %1: free it there or in the desktop's keyboard settings, "
                               "and Kivo Vesk takes it as soon as it is free.")
                    .arg(taken.join(QStringLiteral(", ")));
    else
        text += QStringLiteral(" If the desktop's own screenshot tool answers them, turn its shortcuts off in the "
                               "keyboard settings.");
    return text;
}

// The app's shortcuts with the user's keys: the capture modes' from the
// controller, the recording's from their stored preferences.
std::vector<VeskDesktopShortcut> onboardingDesktopShortcuts(const QPointer<VeskFeature>& feature)
{
    return VeskDesktopShortcuts::withKeys(
        [feature](CaptureMode mode) { return feature ? feature->hotKey(mode) : std::nullopt; },
        [feature](const std::string& verb) -> std::optional<HotKey> {
            if (!feature)
                return std::nullopt;
            for (const auto shortcut : VeskRecordingShortcuts::allCases)
                if (VeskRecordingShortcuts::rawValue(shortcut) == verb)
                    if (const auto data = feature->defaults().dataValue(VeskRecordingShortcuts::preferenceKey(shortcut)))
                        return HotKey::fromJsonText(std::string(data->begin(), data->end()));
            return std::nullopt;
        });
}

}

VeskOnboarding::VeskOnboarding(Environment environment)
    : m_environment(std::move(environment))
{
}

VeskOnboarding::~VeskOnboarding()
{
    tearDown();
}

PermissionStatus VeskOnboarding::shortcutStatus(VeskFeature& feature)
{
    if (feature.systemShortcutsKnownOn())
        return PermissionStatus::missing;
    if (feature.hotKeyRegistrationAttempted()) {
        bool allGrabbed = true;
        for (const auto& [mode, key] : feature.hotKeys())
            allGrabbed = allGrabbed && feature.registeredHotKeyModes().count(mode);
        if (GlobalShortcutsProbe::status(allGrabbed) != PermissionStatus::granted)
            return PermissionStatus::missing;
    }
    std::vector<HotKey> keys;
    for (const auto mode : { CaptureMode::area, CaptureMode::window, CaptureMode::fullscreen, CaptureMode::scrolling })
        if (const auto key = feature.hotKey(mode))
            keys.push_back(*key);
    const auto& conflicts = feature.effects().shortcutConflicts;
    switch (conflicts ? conflicts(keys) : VeskShortcutState::off) {
    case VeskShortcutState::on:
        return PermissionStatus::missing;
    case VeskShortcutState::off:
        return PermissionStatus::granted;
    case VeskShortcutState::unreadable:
        break;
    }
    return PermissionStatus::unverifiable;
}

std::vector<PermissionItem> VeskOnboarding::items(
    VeskFeature& feature, const PermissionStrings& strings, std::function<PermissionStatus()> screenCaptureProbe)
{
    QPointer<VeskFeature> weak(&feature);
    std::vector<PermissionItem> items;

    // A Wayland session's desktop grants screenshots itself, through its portal.
    const bool wayland = DesktopSession::current().isWayland();
    PermissionItem screen = wayland
        ? PermissionItems::waylandScreenshots("Lets Kivo Vesk capture your screen through the desktop.", PermissionRequirement::required, strings)
        : PermissionItems::screenCapture("Lets Kivo Vesk capture your screen.", PermissionRequirement::required, strings,
            std::move(screenCaptureProbe));
    screen.id = onboardingScreenItemID;
    if (!wayland)
        screen.title = strings.lookup("Allow Screen Recording");
    // An X session grants capture to every client: asking only records the
    // step. On Wayland the request also puts a refusal back to asking.
    screen.request = [weak, ask = screen.request](std::function<void()> done) {
        if (weak)
            weak->setPendingOnboardingStep("permission");
        if (ask)
            return ask(std::move(done));
        done();
    };
    items.push_back(std::move(screen));

    const bool includesShortcuts
        = feature.defaults().boolValue("vesk.onboarding.includesShortcuts").value_or(false) || feature.needsShortcutSetup();
    if (!includesShortcuts)
        return items;
    // On Wayland no client frees or grabs a key: GNOME takes the shortcuts
    // as its own custom ones, added from this row; a desktop with the
    // shortcuts portal asks the user itself, and elsewhere nothing here
    // would help, so no row is shown.
    const bool desktopKeys = wayland && VeskDesktopShortcuts::isOffered(DesktopSession::current());
    if (wayland && !desktopKeys)
        return items;
    PermissionItem keys = desktopKeys
        ? PermissionItems::globalShortcuts("Add your Vesk shortcuts to GNOME's own keyboard shortcuts.",
            PermissionRequirement::recommended, strings, {})
        : PermissionItems::globalShortcuts("Use your Vesk shortcuts without the desktop's screenshot tool.",
            PermissionRequirement::recommended, strings, {});
    keys.id = onboardingShortcutItemID;
    keys.title = strings.lookup(desktopKeys ? "Add the shortcuts to GNOME (optional)" : "Free up Ctrl+Shift+3/4/5 (optional)");
    keys.symbol = KivoIcons::symbol(KivoIcon::paneShortcuts);
    keys.presentation = PermissionPresentation::permission;
    keys.check = [weak](std::function<void(PermissionStatus)> answer) {
        answer(weak ? shortcutStatus(*weak) : PermissionStatus::unverifiable);
    };
    keys.opensSettingsAfterRequest = true;
    keys.allowsManualConfirm = true;
    keys.onManualConfirm = [weak] {
        if (weak)
            weak->acknowledgeShortcutSetup();
    };
    keys.secondaryAction = PermissionSecondaryAction { strings.lookup("Skip"), [weak] {
                                                          if (weak)
                                                              weak->skipShortcutSetup();
                                                      } };
    keys.accessory = [weak, desktopKeys](QWidget* parent) -> QWidget* {
        auto* label = new QLabel(weak ? onboardingShortcutSummary(*weak, desktopKeys) : QString(), parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (!weak || !desktopKeys)
            return label;
        // GNOME on Wayland: the keys work only as GNOME's own shortcuts, added here on the user's press.
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        auto* offer = new VeskDesktopShortcutsOffer(
            [weak] { return onboardingDesktopShortcuts(weak); }, QCoreApplication::applicationFilePath().toStdString(), box);
        // The keys GNOME holds for the app from the press on count as taken
        // at once, not at the controller's next retry seconds later.
        QObject::connect(offer, &VeskDesktopShortcutsOffer::readBack, offer, [weak] {
            if (weak)
                weak->refreshHotKeysAnew();
        });
        layout->addWidget(offer);
        return box;
    };
    items.push_back(std::move(keys));
    return items;
}

void VeskOnboarding::present(VeskFeature& feature)
{
    if (m_feature == &feature && m_controller) {
        m_checklist->replaceItems(items(feature, m_checklist->strings(), m_environment.screenCaptureProbe));
    } else {
        tearDown();
        m_feature = &feature;
        PermissionStrings strings = PermissionStrings::forSession();
        auto list = items(feature, strings, m_environment.screenCaptureProbe);
        m_checklist = std::make_unique<PermissionChecklist>("Kivo Vesk", std::move(strings), std::move(list),
            m_environment.defaults, m_environment.opener,
            m_environment.relauncher ? *m_environment.relauncher : AppRelauncher::shared(),
            m_environment.clock ? *m_environment.clock : Clock::system());
        // The rows follow the controller as soon as it changes (a key taken,
        // the desktop's own shortcuts found), not at the next look a second
        // and a half later.
        connect(&feature, &VeskFeature::changed, m_checklist.get(), [checklist = m_checklist.get()] { checklist->refresh(); });
        auto makeView = [checklist = m_checklist.get()](PermissionSetupController& controller) -> QWidget* {
            PermissionChecklistView::Content content;
            content.title = checklist->strings().format("Set up %@", QStringLiteral("Kivo Vesk"));
            content.appSymbol = KivoIcons::symbol(KivoIcon::featureVesk);
            content.appTint = TileTint::coral;
            content.onDone = [&controller] { controller.finish(PermissionSetupOutcome::done); };
            content.onLater = [&controller] { controller.finish(PermissionSetupOutcome::later); };
            return new PermissionChecklistView(*checklist, std::move(content));
        };
        m_controller = std::make_unique<PermissionSetupController>(*m_checklist, std::move(makeView),
            QStringLiteral("Kivo Vesk \u00B7 Beta"),
            [self = QPointer<VeskOnboarding>(this)](PermissionSetupOutcome outcome) {
                if (self)
                    self->finish(outcome == PermissionSetupOutcome::done);
            },
            m_environment.present, m_environment.dismiss);
    }
    const auto& step = feature.pendingOnboardingStep();
    m_controller->show(step && *step == "shortcuts" ? onboardingShortcutItemID : onboardingScreenItemID);
}

void VeskOnboarding::finish(bool done)
{
    if (m_feature) {
        // Finishing while the shortcut step is open counts as skipping it.
        if (done && m_feature->needsShortcutSetup())
            m_feature->skipShortcutSetup();
        m_feature->finishOnboarding();
    }
    // The controller is still inside its own call: it goes once that returns.
    QMetaObject::invokeMethod(this, [this] { tearDown(); }, Qt::QueuedConnection);
}

void VeskOnboarding::tearDown()
{
    if (m_controller)
        m_controller->close();
    m_controller.reset();
    m_checklist.reset();
    m_feature = nullptr;
}

}
