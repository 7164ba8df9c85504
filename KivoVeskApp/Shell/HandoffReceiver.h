#pragma once

#include "Platform/Clock.h"
#include "workflow/StepKey.h"
#include "workflow/StepRecord.h"

#include <QtCore/QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class SerialExecutor;
class WorkflowStore;
struct InputHandle;
struct WorkflowEnvelope;

// Turns one kivovesk://handoff?id=...&nonce=... URL from a sibling app into
// one claimed "image.annotate" step of the shared workflow store: consumes the
// envelope, checks the staged files, claims the step, keeps the claim alive
// while the editors are open, opens each image and records how the step ended
// when the last editor closes.
//
// Main thread only. Every store and file call runs on a worker of its own, so
// a busy database never freezes the windows; answers come back to the main
// thread.
class HandoffReceiver {
public:
    struct Effects {
        // Opens one image in a new editor; the completion runs once, when that
        // editor closes, with whether it completed an output. Throws when the
        // image cannot be opened.
        std::function<void(const std::filesystem::path&, std::function<void(bool)>)> openImage;
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> showError;
    };
    struct Request {
        std::string requestID; // upper-case UUID text
        std::string nonce;
    };

    static constexpr auto heartbeatInterval = std::chrono::seconds(15);
    static inline const std::string operationID = "image.annotate";
    static constexpr std::int64_t operationVersion = 1;
    static inline const std::string ownerPrefix = "vesk.";
    static inline const std::string senderOwnerPrefix = "handoff.";
    static inline const std::string failureCategory = "imageLoadFailed";
    static inline const std::string alertMessage = "Kivo Vesk could not open the image.";

    HandoffReceiver(std::filesystem::path root, Effects effects, Clock& clock = Clock::system(),
        std::function<Clock::WallTime()> wallNow = {});
    ~HandoffReceiver();
    HandoffReceiver(const HandoffReceiver&) = delete;
    HandoffReceiver& operator=(const HandoffReceiver&) = delete;

    // Anything that is not exactly a hand-off URL is ignored without a trace.
    void handle(const QString& url);
    // The body of every editor's completion.
    void finishStep(const std::string& requestID, bool completedOutput);

    // The request of a hand-off URL, read from its text as it came (letter
    // case counts, so no parser may normalise it first): scheme "kivovesk",
    // host "handoff", no user, port, path or fragment, exactly the two query
    // items "id" (a UUID) and "nonce" (not empty), in either order.
    static std::optional<Request> parseUrl(const QString& url);
    // The checked staged file of one input: confined to the staging folder
    // with no link on the way, an accepted image extension, and a regular
    // file as seen through one descriptor opened without following a link.
    // Returns that descriptor (the caller closes it). Throws WorkflowError
    // invalidEnvelope, or the file system's error.
    static int openStagedFile(const InputHandle& input, const std::filesystem::path& staging,
        std::filesystem::path* checkedPath = nullptr);
    static StepKey stepKey(const WorkflowEnvelope& envelope);

    // For tests: waits for the worker and runs the answers it posted.
    void settleForTesting();
    std::size_t sessionCount() const { return m_sessions.size(); }
    const std::filesystem::path& privateCopies() const { return m_copies; }

private:
    struct Prepared;
    struct Session {
        std::shared_ptr<WorkflowStore> store;
        StepKey key;
        std::string owner;
        TimerHandle heartbeat;
        int remaining = 0;
        bool cancelled = false;
        std::vector<std::string> stagedPaths;
    };

    void opened(Prepared prepared);
    void openingFailed(const std::string& requestID, const std::shared_ptr<WorkflowStore>& store, const StepKey& key,
        const std::string& owner, const std::vector<std::string>& stagedPaths, bool deleteStaged);
    void startHeartbeat(const std::string& requestID);
    void releaseAndDelete(const std::shared_ptr<WorkflowStore>& store, const std::string& requestID,
        const std::string& owner, const std::vector<std::string>& stagedPaths, bool deleteStaged);

    std::filesystem::path m_root;
    std::filesystem::path m_copies;
    Effects m_effects;
    Clock& m_clock;
    std::function<Clock::WallTime()> m_wallNow;
    std::map<std::string, Session> m_sessions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<SerialExecutor> m_worker;
};

}
