/*
 * Registers the paths in the store under a fresh owner name, renews that registration every 15
 * seconds from a thread, and releases it when the object goes.
 */
#include "workflow/ArtifactLease.h"

#include "workflow/StepKey.h"
#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowStore.h"

#include <thread>

namespace kivo {

struct ArtifactLease::Renewal {
    TaskCancellation task;
    std::thread thread;
};

ArtifactLease::ArtifactLease(std::shared_ptr<WorkflowStore> store, std::vector<std::string> paths)
    : ArtifactLease(std::move(store), std::move(paths), WorkflowSleeper::system())
{
}

ArtifactLease::ArtifactLease(std::shared_ptr<WorkflowStore> store, std::vector<std::string> paths, WorkflowSleeper& sleeper)
    : m_store(std::move(store))
    , m_paths(std::move(paths))
    , m_owner("artifacts." + newUUIDText())
    , m_renewal(std::make_unique<Renewal>())
{
    // Registered before the thread starts, so a throw here leaves no running thread behind to
    // join.
    m_store->registerUse(m_paths, m_owner);
    // Its own thread: the caller's cancellation or priority never reaches it.
    m_renewal->thread = std::thread([store = m_store, owner = m_owner, renewal = m_renewal.get(), &sleeper] {
        while (!renewal->task.isCancelled()) {
            if (!sleeper.sleepFor(std::chrono::seconds(15), renewal->task))
                return;
            try {
                store->renewUses(owner);
            } catch (...) {
                return;
            }
        }
    });
}

ArtifactLease::~ArtifactLease()
{
    // Cancel and join come before the release, so no renewal can follow it and the thread is done
    // with m_renewal before that is destroyed.
    m_renewal->task.cancel();
    m_renewal->thread.join();
    try {
        m_store->releaseUse(m_paths, m_owner);
    } catch (...) {
    }
}

}
