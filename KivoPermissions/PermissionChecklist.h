#pragma once

#include "KivoPermissions/PermissionItem.h"
#include "KivoPermissions/PermissionStrings.h"
#include "KivoPermissions/SettingsDestination.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class AppRelauncher;
class Defaults;

// The observable model behind the permission setup: the items, what their checks
// answered, the call to action the user picks, the place in the desktop's settings
// the user was sent to, manual confirmations and the focused item (kept in the
// defaults). Shared by the checklist view, the companion panel and the setup
// controller. Main thread only; `changed` tells the views to redraw.
//
// Every check runs under a time limit: a check that has not answered in time counts
// as `unverifiable` ("Can't verify") and the refresh goes on, so one hung desktop
// service cannot stop the checklist; its late answer is dropped.
class PermissionChecklist : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCheckTimeLimit { 4000 };
    static constexpr const char* focusKey = "permissions.focus";
    static constexpr const char* confirmedKeyPrefix = "permissions.confirmed.";

    PermissionChecklist(std::string appName, PermissionStrings strings, std::vector<PermissionItem> items,
        std::shared_ptr<Defaults> defaults, SettingsOpener opener, AppRelauncher& relauncher,
        Clock& clock = Clock::system(), Clock::Duration checkTimeLimit = defaultCheckTimeLimit,
        QObject* parent = nullptr);
    ~PermissionChecklist() override;

    const std::string& appName() const { return m_appName; }
    const PermissionStrings& strings() const { return m_strings; }
    const std::vector<PermissionItem>& items() const { return m_items; }
    const PermissionItem* item(const std::string& id) const;
    const std::set<std::string>& returnedWithoutSuccess() const { return m_returnedWithoutSuccess; }
    const std::set<std::string>& confirmations() const { return m_confirmations; }
    const std::set<std::string>& pendingSettings() const { return m_pendingSettings; }
    const std::set<std::string>& requested() const { return m_requested; }
    const std::optional<std::string>& focusedItemID() const { return m_focusedItemID; }
    void setFocusedItemID(std::optional<std::string> id);
    Defaults& defaults() const { return *m_defaults; }
    Clock& clock() const { return m_clock; }
    bool isRefreshing() const { return m_refreshing; }

    // Told whenever the user is sent to the desktop's settings for an item.
    std::function<void(const PermissionItem&)> onOpenSettings;
    // Told when no place of the desktop's settings could be opened.
    std::function<void()> onSettingsOpenFailed;

    void replaceItems(std::vector<PermissionItem> items);
    // Runs every check once, one after another; `done` runs when it ends (at once
    // when a refresh is already running).
    void refresh(std::function<void()> done = {});

    PermissionStatus status(const std::string& id) const;
    std::optional<std::string> error(const std::string& id) const;
    // Where to go by hand, after the desktop's settings could not be opened for it.
    std::optional<std::string> manualHint(const std::string& id) const;
    PermissionCTA cta(const std::string& id) const;
    void performAction(const std::string& id, std::function<void()> done = {});
    void openSettings(const std::string& id);
    void beginSettingsHandOff(const std::string& id);
    void restart(const std::string& id);
    void confirmManually(const std::string& id);
    bool isManuallyConfirmed(const std::string& id) const;
    void handleReturnFromSettings(std::function<void()> done = {});

    void startMonitoring(Clock::Duration interval);
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    Clock::Duration monitoringInterval() const { return m_monitoringInterval; }

    bool requiredItemsSatisfied() const;
    // (ready, total) over the items that are not optional.
    std::pair<int, int> progress() const;

signals:
    void changed();

private:
    struct RefreshRun;
    void startRefresh(std::function<void()> done, bool fromMonitor);
    void checkNext(const std::shared_ptr<RefreshRun>& run);
    void receive(const std::shared_ptr<RefreshRun>& run, const PermissionItem& item, PermissionStatus status);
    void takeRequestError(const PermissionItem& item);
    void openSettingsFor(const PermissionItem& item);
    void handOff(const PermissionItem& item);
    void monitorTick();
    void loadConfirmations();
    void storeFocus(const std::string& id);

    std::string m_appName;
    PermissionStrings m_strings;
    std::vector<PermissionItem> m_items;
    std::set<std::string> m_returnedWithoutSuccess;
    std::optional<std::string> m_focusedItemID;
    std::map<std::string, PermissionStatus> m_statuses;
    std::set<std::string> m_confirmations;
    std::map<std::string, std::string> m_errors;
    std::map<std::string, std::string> m_manualHints;
    std::shared_ptr<Defaults> m_defaults;
    SettingsOpener m_opener;
    AppRelauncher& m_relauncher;
    Clock& m_clock;
    Clock::Duration m_checkTimeLimit;
    std::set<std::string> m_requested;
    std::set<std::string> m_performing;
    std::set<std::string> m_pendingSettings;
    bool m_refreshing = false;
    bool m_refreshFromMonitor = false;
    std::uint64_t m_refreshTicket = 0;
    int m_revision = 0;
    TimerHandle m_checkDeadline;
    bool m_monitoring = false;
    std::uint64_t m_monitorTicket = 0;
    Clock::Duration m_monitoringInterval {};
    TimerHandle m_monitorTimer;
};

}
