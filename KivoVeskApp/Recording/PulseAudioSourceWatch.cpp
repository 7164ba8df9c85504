#include "KivoVeskApp/Recording/PulseAudioSourceWatch.h"

#include "Platform/MainThread.h"

#include <pulse/pulseaudio.h>

namespace kivo {

// Everything the connection's thread touches. Lists and state sit under the
// lock; observers and waiters live on the main thread only.
struct PulseAudioSourceWatch::Core {
    mutable std::mutex lock;
    ServerState state = ServerState::connecting;
    std::vector<Source> sources;
    std::string defaultSource;
    // Built by the list answer in progress, swapped in when it ends.
    std::vector<Source> pending;
    std::string pendingDefault;
    int refreshes = 0; // answers outstanding (server info and source list)
    bool refreshAgain = false; // a change came while answers were outstanding

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::weak_ptr<Core> self;

    std::map<int, std::function<void()>> observers; // main thread
    std::vector<std::function<void()>> answeredWaiters; // main thread
    int nextObserver = 1;

    void refresh();
    void publish();
    void postChange();
    void runWaitersIfAnswered(); // main thread
};

namespace {

void pulseWatchSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* core = static_cast<PulseAudioSourceWatch::Core*>(data);
    if (eol) {
        core->publish();
        return;
    }
    // A monitor repeats an output; it is never a microphone.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        core->pending.push_back({ info->name ? info->name : "", info->description ? info->description : (info->name ? info->name : "") });
}

void pulseWatchServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* core = static_cast<PulseAudioSourceWatch::Core*>(data);
    core->pendingDefault = info && info->default_source_name ? info->default_source_name : "";
    core->publish();
}

void pulseWatchSubscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data)
{
    static_cast<PulseAudioSourceWatch::Core*>(data)->refresh();
}

void pulseWatchState(pa_context* context, void* data)
{
    auto* core = static_cast<PulseAudioSourceWatch::Core*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        {
            std::lock_guard guard(core->lock);
            core->state = PulseAudioSourceWatch::ServerState::ready;
        }
        pa_context_set_subscribe_callback(context, &pulseWatchSubscription, core);
        if (pa_operation* op = pa_context_subscribe(context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr))
            pa_operation_unref(op);
        core->refresh();
        core->postChange();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        {
            std::lock_guard guard(core->lock);
            core->state = PulseAudioSourceWatch::ServerState::refused;
            core->sources.clear();
        }
        core->postChange();
        break;
    }
    default:
        break;
    }
}

}

// On the connection's thread: asks for the default source and the list again.
void PulseAudioSourceWatch::Core::refresh()
{
    if (refreshes > 0) {
        refreshAgain = true; // after the answers in progress: a list is never mixed
        return;
    }
    pending.clear();
    refreshes = 2;
    if (pa_operation* op = pa_context_get_server_info(context, &pulseWatchServerInfo, this))
        pa_operation_unref(op);
    else
        --refreshes;
    if (pa_operation* op = pa_context_get_source_info_list(context, &pulseWatchSourceInfo, this))
        pa_operation_unref(op);
    else
        --refreshes;
}

void PulseAudioSourceWatch::Core::publish()
{
    if (--refreshes > 0)
        return;
    std::vector<Source> ordered;
    for (const Source& source : pending) {
        if (source.name == pendingDefault)
            ordered.insert(ordered.begin(), source);
        else
            ordered.push_back(source);
    }
    bool changed = false;
    {
        std::lock_guard guard(lock);
        changed = ordered != sources || pendingDefault != defaultSource;
        sources = std::move(ordered);
        defaultSource = pendingDefault;
    }
    pending.clear();
    if (changed)
        postChange();
    if (std::exchange(refreshAgain, false))
        refresh();
}

void PulseAudioSourceWatch::Core::postChange()
{
    MainThread::post([weak = self] {
        auto core = weak.lock();
        if (!core)
            return;
        core->runWaitersIfAnswered();
        auto observers = core->observers; // an observer may remove itself
        for (auto& [id, observer] : observers)
            observer();
    });
}

void PulseAudioSourceWatch::Core::runWaitersIfAnswered()
{
    {
        std::lock_guard guard(lock);
        if (state == ServerState::connecting)
            return;
    }
    for (auto& waiter : std::exchange(answeredWaiters, {}))
        waiter();
}

PulseAudioSourceWatch::PulseAudioSourceWatch()
    : m_core(std::make_shared<Core>())
{
    m_core->self = m_core;
    m_core->loop = pa_threaded_mainloop_new();
    if (!m_core->loop) {
        m_core->state = ServerState::refused;
        return;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kivo Vesk");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "dev.kivo.KivoVesk");
    m_core->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_core->loop), "Kivo Vesk", properties);
    pa_proplist_free(properties);
    pa_threaded_mainloop_lock(m_core->loop);
    bool started = false;
    if (m_core->context) {
        pa_context_set_state_callback(m_core->context, &pulseWatchState, m_core.get());
        // No autospawn: a session without a sound server simply has no microphone.
        started = pa_context_connect(m_core->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
            && pa_threaded_mainloop_start(m_core->loop) >= 0;
    }
    pa_threaded_mainloop_unlock(m_core->loop);
    if (!started) {
        std::lock_guard guard(m_core->lock);
        m_core->state = ServerState::refused;
    }
}

PulseAudioSourceWatch::~PulseAudioSourceWatch()
{
    if (!m_core->loop)
        return;
    pa_threaded_mainloop_stop(m_core->loop);
    if (m_core->context) {
        pa_context_set_state_callback(m_core->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_core->context, nullptr, nullptr);
        pa_context_disconnect(m_core->context);
        pa_context_unref(m_core->context);
    }
    pa_threaded_mainloop_free(m_core->loop);
}

std::shared_ptr<PulseAudioSourceWatch> PulseAudioSourceWatch::shared()
{
    MainThread::assertCurrent();
    // A watch whose server went away (the sound server restarted, or there was
    // none) is replaced on the next use: the new server's sources are then
    // offered instead of an empty list for the rest of the process.
    static std::shared_ptr<PulseAudioSourceWatch> watch;
    if (!watch || watch->serverState() == ServerState::refused)
        watch = make();
    return watch;
}

std::shared_ptr<PulseAudioSourceWatch> PulseAudioSourceWatch::make()
{
    return std::shared_ptr<PulseAudioSourceWatch>(new PulseAudioSourceWatch());
}

PulseAudioSourceWatch::ServerState PulseAudioSourceWatch::serverState() const
{
    std::lock_guard guard(m_core->lock);
    return m_core->state;
}

std::vector<PulseAudioSourceWatch::Source> PulseAudioSourceWatch::sources() const
{
    std::lock_guard guard(m_core->lock);
    return m_core->sources;
}

void PulseAudioSourceWatch::whenAnswered(std::function<void()> action)
{
    MainThread::assertCurrent();
    if (serverState() != ServerState::connecting)
        return action();
    m_core->answeredWaiters.push_back(std::move(action));
    // The state may have changed between the read and the push: a post that
    // already ran would leave the waiter behind, so check once more there.
    MainThread::post([weak = std::weak_ptr<Core>(m_core)] {
        if (auto core = weak.lock())
            core->runWaitersIfAnswered();
    });
}

int PulseAudioSourceWatch::observe(std::function<void()> observer)
{
    const int id = m_core->nextObserver++;
    m_core->observers[id] = std::move(observer);
    return id;
}

void PulseAudioSourceWatch::removeObserver(int id)
{
    m_core->observers.erase(id);
}

}
