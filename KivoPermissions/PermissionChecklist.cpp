/*
 * Keeps the latest status of the permission items and works out what the user can do about each. A
 * refresh copies the items and checks them one after another: startRefresh() opens a run,
 * checkNext() asks one item, and receive() stores the answer and moves on. m_refreshing admits one
 * run at a time, while a ticket and a revision expose answers that come too late. Monitoring
 * repeats such refreshes, and performAction() ends a request with one. Manual confirmations and
 * the focus of a hand-off or restart go to the defaults, where the constructor reads them back.
 */
#include "KivoPermissions/PermissionChecklist.h"

#include "KivoPermissions/AppRelauncher.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>

namespace kivo {

namespace {

const Logger& checklistLog()
{
    static const Logger logger("KivoPermissions", "checklist");
    return logger;
}

}

// One pass over a snapshot of the items, shared by the callbacks of its checks. The revision and
// ticket are the checklist's values at the start; receive() compares them with the current ones to
// decide whether an answer still counts.
struct PermissionChecklist::RefreshRun {
    int revision = 0;
    std::uint64_t ticket = 0;
    std::vector<PermissionItem> items;
    std::size_t next = 0;
    std::function<void()> done;
};

PermissionChecklist::PermissionChecklist(std::string appName, PermissionStrings strings, std::vector<PermissionItem> items,
    std::shared_ptr<Defaults> defaults, SettingsOpener opener, AppRelauncher& relauncher, Clock& clock,
    Clock::Duration checkTimeLimit, QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_strings(std::move(strings))
    , m_items(std::move(items))
    , m_defaults(std::move(defaults))
    , m_opener(std::move(opener))
    , m_relauncher(relauncher)
    , m_clock(clock)
    , m_checkTimeLimit(checkTimeLimit)
{
    // Walks m_items to build its keys, so the items must already be in place.
    loadConfirmations();
    m_focusedItemID = m_defaults->stringValue(focusKey);
}

PermissionChecklist::~PermissionChecklist()
{
    stopMonitoring();
}

const PermissionItem* PermissionChecklist::item(const std::string& id) const
{
    for (const auto& item : m_items)
        if (item.id == id)
            return &item;
    return nullptr;
}

void PermissionChecklist::setFocusedItemID(std::optional<std::string> id)
{
    if (m_focusedItemID == id)
        return;
    m_focusedItemID = std::move(id);
    emit changed();
}

void PermissionChecklist::loadConfirmations()
{
    m_confirmations.clear();
    for (const auto& item : m_items)
        if (m_defaults->boolValue(confirmedKeyPrefix + item.id).value_or(false))
            m_confirmations.insert(item.id);
}

void PermissionChecklist::replaceItems(std::vector<PermissionItem> items)
{
    m_items = std::move(items);
    // A refresh in progress still works on the old items; the new revision makes receive() end it
    // at its next answer instead of storing a status.
    ++m_revision;
    std::set<std::string> ids;
    for (const auto& item : m_items)
        ids.insert(item.id);
    // Entries of items that are gone are dropped, while an id present in both lists keeps its last
    // status until the next check.
    std::erase_if(m_statuses, [&](const auto& entry) { return !ids.count(entry.first); });
    std::erase_if(m_returnedWithoutSuccess, [&](const auto& id) { return !ids.count(id); });
    std::erase_if(m_pendingSettings, [&](const auto& id) { return !ids.count(id); });
    loadConfirmations();
    emit changed();
}

void PermissionChecklist::refresh(std::function<void()> done)
{
    startRefresh(std::move(done), false);
}

void PermissionChecklist::startRefresh(std::function<void()> done, bool fromMonitor)
{
    // The caller is not queued behind the running refresh: its callback runs at once, so done
    // means that there is nothing to wait for, not that every item was checked anew.
    if (m_refreshing) {
        if (done)
            done();
        return;
    }
    if (m_items.empty()) {
        if (done)
            done();
        return;
    }
    m_refreshing = true;
    // Remembered so that stopMonitoring() can tell its own refresh from one that a caller asked
    // for.
    m_refreshFromMonitor = fromMonitor;
    auto run = std::make_shared<RefreshRun>();
    run->revision = m_revision;
    run->ticket = ++m_refreshTicket;
    run->items = m_items;
    run->done = std::move(done);
    checkNext(run);
}

void PermissionChecklist::checkNext(const std::shared_ptr<RefreshRun>& run)
{
    if (run->next >= run->items.size()) {
        // Cleared before the callback, which may want to start another refresh.
        m_refreshing = false;
        if (run->done)
            run->done();
        return;
    }
    const PermissionItem item = run->items[run->next++];
    // Shared by the check and its deadline. Whichever delivers first sets it, and the other, or a
    // check that answers twice, is ignored.
    auto answered = std::make_shared<bool>(false);
    QPointer<PermissionChecklist> self(this);
    auto deliver = [self, run, item, answered](PermissionStatus status, bool timedOut) {
        if (*answered)
            return;
        *answered = true;
        if (!self)
            return;
        self->m_checkDeadline.cancel();
        if (timedOut)
            checklistLog().notice("Check timed out item=" + item.id);
        self->receive(run, item, status);
    };
    // Armed before the check runs, because a check may answer within the call. deliver() would
    // then already have moved on to the next item, and assigning here afterwards would replace
    // that item's deadline.
    m_checkDeadline = m_clock.schedule(m_checkTimeLimit, [deliver] { deliver(PermissionStatus::unverifiable, true); });
    if (item.check)
        item.check([deliver](PermissionStatus status) { deliver(status, false); });
    else
        deliver(PermissionStatus::unverifiable, false);
}

void PermissionChecklist::receive(const std::shared_ptr<RefreshRun>& run, const PermissionItem& item, PermissionStatus status)
{
    // m_refreshing is left alone here, since by now it may belong to a newer run.
    if (run->ticket != m_refreshTicket)
        return; // abandoned: the monitoring that started it was stopped
    // The run ends early but still calls back, so a caller waiting for the refresh is not left
    // hanging.
    if (run->revision != m_revision) {
        m_refreshing = false;
        if (run->done)
            run->done();
        return;
    }
    m_statuses[item.id] = status;
    takeRequestError(item);
    if (status == PermissionStatus::granted) {
        m_returnedWithoutSuccess.erase(item.id);
        m_manualHints.erase(item.id);
    }
    emit changed();
    checkNext(run);
}

void PermissionChecklist::takeRequestError(const PermissionItem& item)
{
    // The request state holds the latest error; without one, an error shown earlier is cleared.
    if (item.requestState && item.requestState->error)
        m_errors[item.id] = *item.requestState->error;
    else
        m_errors.erase(item.id);
}

PermissionStatus PermissionChecklist::status(const std::string& id) const
{
    const auto found = m_statuses.find(id);
    // An item with no answer yet reads as checking, and so does an unknown id.
    return found == m_statuses.end() ? PermissionStatus::checking : found->second;
}

std::optional<std::string> PermissionChecklist::error(const std::string& id) const
{
    const auto found = m_errors.find(id);
    if (found == m_errors.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> PermissionChecklist::manualHint(const std::string& id) const
{
    const auto found = m_manualHints.find(id);
    if (found == m_manualHints.end())
        return std::nullopt;
    return found->second;
}

PermissionCTA PermissionChecklist::cta(const std::string& id) const
{
    const PermissionItem* found = item(id);
    if (!found)
        return PermissionCTA::none;
    const auto recorded = m_statuses.find(id);
    // A missing status is passed on as none rather than as checking, so the rule can tell an item
    // that has not been checked yet.
    const PermissionCTA cta = permissionCallToAction(recorded == m_statuses.end() ? std::nullopt : std::optional(recorded->second),
        *found, m_requested.count(id) > 0);
    // Only an action that works on this desktop: no "Open Settings" when the
    // settings cannot change what the check found, or when this desktop has no
    // settings place (or program) to open.
    if (cta == PermissionCTA::openSettings
        && ((found->finding && !found->finding->settingsCanHelp) || !m_opener.canOpen(*found->destination)))
        return PermissionCTA::none;
    // A request with no function behind it has nothing to run, and here the settings would not
    // help either.
    if (cta == PermissionCTA::request && !found->request && found->finding && !found->finding->settingsCanHelp)
        return PermissionCTA::none;
    return cta;
}

void PermissionChecklist::performAction(const std::string& id, std::function<void()> done)
{
    const PermissionItem* found = item(id);
    // One action per item at a time: a second press while the first is still working just calls
    // back.
    if (!found || m_performing.count(id)) {
        if (done)
            done();
        return;
    }
    // Copied because the signals and callbacks below may lead to replaceItems(), which would leave
    // the pointer dangling.
    const PermissionItem item = *found;
    m_performing.insert(id);
    const auto finish = [this, id, done] {
        m_performing.erase(id);
        if (done)
            done();
    };
    switch (cta(id)) {
    case PermissionCTA::none:
        finish();
        return;
    case PermissionCTA::openSettings:
        openSettingsFor(item);
        finish();
        return;
    case PermissionCTA::restart:
        restart(id);
        finish();
        return;
    case PermissionCTA::request:
        break;
    }
    if (!item.request) {
        finish();
        return;
    }
    if (!item.repeatsRequest) {
        // insert() reports false when the id was already there, so a request that does not repeat
        // runs once in the life of this object.
        if (!m_requested.insert(id).second) {
            finish();
            return;
        }
    }
    // openSettingsFor() returns early without a destination, so the hand-off for such an item is
    // made here, ahead of the request.
    if (item.handsOffToSettings && !item.destination)
        handOff(item);
    QPointer<PermissionChecklist> self(this);
    item.request([self, item, id, done] {
        if (!self)
            return;
        self->takeRequestError(item);
        emit self->changed();
        if (item.opensSettingsAfterRequest)
            self->openSettingsFor(item);
        // The item stays marked as performing until this refresh calls back, which keeps further
        // presses out while its status may be stale.
        self->refresh([self, id, done] {
            if (self)
                self->m_performing.erase(id);
            if (done)
                done();
        });
    });
}

void PermissionChecklist::openSettings(const std::string& id)
{
    if (const PermissionItem* found = item(id))
        openSettingsFor(PermissionItem(*found));
}

void PermissionChecklist::openSettingsFor(const PermissionItem& item)
{
    if (!item.destination)
        return;
    // The hand-off precedes the opening, so listeners are ready by the time the settings appear.
    // If opening fails, the lines below take back the pending mark and leave a written hint
    // instead.
    handOff(item);
    if (m_opener.open(*item.destination))
        return;
    // Otherwise the next return would list the item as returned without success, although no
    // settings were opened.
    m_pendingSettings.erase(item.id);
    m_manualHints[item.id] = m_strings.lookup(DesktopSettingsTable::manualLocationKey(*item.destination));
    emit changed();
    if (onSettingsOpenFailed)
        onSettingsOpenFailed();
}

void PermissionChecklist::beginSettingsHandOff(const std::string& id)
{
    if (const PermissionItem* found = item(id))
        handOff(PermissionItem(*found));
}

void PermissionChecklist::handOff(const PermissionItem& item)
{
    m_pendingSettings.insert(item.id);
    m_focusedItemID = item.id;
    // Stored as well as set, so a checklist created later, as after a restart, begins with this
    // item in focus.
    storeFocus(item.id);
    emit changed();
    if (onOpenSettings)
        onOpenSettings(item);
}

void PermissionChecklist::storeFocus(const std::string& id)
{
    m_defaults->setString(focusKey, id);
}

void PermissionChecklist::restart(const std::string& id)
{
    m_focusedItemID = id;
    // Must come before the relaunch request, because the next process reads the focus from the
    // defaults.
    storeFocus(id);
    emit changed();
    m_relauncher.requestRelaunch();
}

void PermissionChecklist::confirmManually(const std::string& id)
{
    // Confirming by hand is for items whose check cannot tell; a repeated confirmation changes
    // nothing and does not call back again.
    if (status(id) != PermissionStatus::unverifiable || m_confirmations.count(id))
        return;
    const PermissionItem* found = nullptr;
    for (const auto& candidate : m_items)
        if (candidate.id == id && candidate.allowsManualConfirm) {
            found = &candidate;
            break;
        }
    if (!found)
        return;
    // Copied first, since a listener to changed() may replace the items and with them the one
    // found points to.
    const auto onConfirm = found->onManualConfirm;
    m_defaults->setBool(confirmedKeyPrefix + id, true);
    m_confirmations.insert(id);
    emit changed();
    if (onConfirm)
        onConfirm();
}

bool PermissionChecklist::isManuallyConfirmed(const std::string& id) const
{
    // The stored confirmation counts only while the status is unverifiable. Once a check gives a
    // definite answer, that answer takes over, though the record stays.
    if (status(id) != PermissionStatus::unverifiable || !m_confirmations.count(id))
        return false;
    for (const auto& candidate : m_items)
        if (candidate.id == id && candidate.allowsManualConfirm)
            return true;
    return false;
}

void PermissionChecklist::handleReturnFromSettings(std::function<void()> done)
{
    // Taken before the refresh, so a hand-off begun while it runs waits for the next return. The
    // clear() is needed because a moved-from set has no guaranteed content.
    const std::set<std::string> taken = std::move(m_pendingSettings);
    m_pendingSettings.clear();
    QPointer<PermissionChecklist> self(this);
    refresh([self, taken, done] {
        if (self) {
            for (const auto& id : taken)
                if (self->status(id) != PermissionStatus::granted)
                    self->m_returnedWithoutSuccess.insert(id);
            emit self->changed();
        }
        if (done)
            done();
    });
}

void PermissionChecklist::startMonitoring(Clock::Duration interval)
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    m_monitoringInterval = interval;
    monitorTick();
}

void PermissionChecklist::monitorTick()
{
    QPointer<PermissionChecklist> self(this);
    const std::uint64_t ticket = m_monitorTicket;
    startRefresh(
        [self, ticket] {
            // Stopping raises the ticket, so a tick from before a stop and a new start cannot set
            // up a second chain beside the new one.
            if (!self || !self->m_monitoring || ticket != self->m_monitorTicket)
                return;
            // Scheduled after the refresh ends, so the interval is a pause and not a period:
            // checks taking 3 s with an interval of 2 s begin 5 s apart.
            self->m_monitorTimer = self->m_clock.schedule(self->m_monitoringInterval, [self] {
                if (self)
                    self->monitorTick();
            });
        },
        true);
}

void PermissionChecklist::stopMonitoring()
{
    m_monitoring = false;
    ++m_monitorTicket;
    m_monitorTimer.cancel();
    // A refresh that a caller started runs on to its callback; just the monitoring's own is
    // abandoned, without its callback.
    if (m_refreshing && m_refreshFromMonitor) {
        // The monitoring's refresh ends with it: its answers are dropped.
        ++m_refreshTicket;
        m_refreshing = false;
        m_checkDeadline.cancel();
    }
}

bool PermissionChecklist::requiredItemsSatisfied() const
{
    // Stricter than progress(): a manual confirmation does not satisfy a required item here. With
    // no required items the answer is true.
    for (const auto& item : m_items)
        if (item.requirement == PermissionRequirement::required && status(item.id) != PermissionStatus::granted)
            return false;
    return true;
}

std::pair<int, int> PermissionChecklist::progress() const
{
    int ready = 0;
    int total = 0;
    for (const auto& item : m_items) {
        if (item.requirement == PermissionRequirement::optional)
            continue;
        ++total;
        // Confirmed items count as ready too. One granted, one confirmed and one still checking,
        // plus an optional item, give { 2, 3 }.
        if (status(item.id) == PermissionStatus::granted || isManuallyConfirmed(item.id))
            ++ready;
    }
    return { ready, total };
}

}
