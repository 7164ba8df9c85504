/*
 * Turns a hand-off URL into images opened from private copies, and records in the workflow store
 * how the request ended. handle() checks the URL on the main thread, and the worker then takes the
 * envelope, copies the staged files and claims the step. Back on the main thread, opened() starts
 * a session with a heartbeat and passes each copy to the openImage effect. The staged originals
 * are released and deleted on the worker after that, while finishStep() counts the images down and
 * records success or cancellation. m_sessions, keyed by request ID, ties these stages together,
 * and m_alive tells late callbacks that the receiver is gone.
 */
#include "KivoVeskApp/Shell/HandoffReceiver.h"

#include "KivoEcosystem/KivoProductID.h"
#include "Platform/MainThread.h"
#include "Platform/PrivateFolder.h"
#include "Platform/SerialExecutor.h"
#include "workflow/WorkflowEnvelope.h"
#include "workflow/WorkflowError.h"
#include "workflow/WorkflowStore.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace kivo {

namespace {

const std::vector<std::string>& handoffImageExtensions()
{
    // Compared with an extension that has lost its dot and been lowercased, so an entry added here
    // must be lower case and without a dot.
    static const std::vector<std::string> extensions { "png", "jpg", "jpeg", "heic", "webp" };
    return extensions;
}

std::string handoffLowercased(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for the non-ASCII bytes of a name.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Copies what the descriptor reads into a new private file.
void handoffCopyDescriptor(int fd, const std::filesystem::path& target)
{
    PrivateFolder::ensure(target.parent_path());
    // O_EXCL makes an existing file an error instead of overwriting it, and mode 0600 keeps the
    // copy to this user. The function closes what it opens here; `fd` stays the caller's to close.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::system_error(errno, std::generic_category(), "handoff copy");
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close() may change errno before the exception is built. The
            // partial copy stays on disk until the catch in handle() removes the request's whole
            // folder.
            const int error = errno;
            ::close(out);
            throw std::system_error(error, std::generic_category(), "handoff read");
        }
        if (got == 0)
            break;
        // write() may take less than it was given: with 65536 bytes read and 40000 written, the
        // next pass writes the other 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                const int error = errno;
                ::close(out);
                throw std::system_error(error, std::generic_category(), "handoff write");
            }
            written += put;
        }
    }
    ::close(out);
}

std::filesystem::path handoffStagingFolder(const std::filesystem::path& root)
{
    // Links on the way to the root are resolved, but "staging" is appended as plain text
    // afterwards, so a link of that name is not followed here.
    return std::filesystem::weakly_canonical(root) / "staging";
}

// Deletes a staged file only while it still lies in the real staging folder:
// neither the folder nor any piece of the way may have become a link since
// the file was opened.
void removeStagedFile(const std::filesystem::path& staging, const std::string& path)
{
    // The closing slash matters: without it a sibling such as "staging-old" would pass the prefix
    // test.
    const std::string prefix = staging.string() + "/";
    if (path.rfind(prefix, 0) != 0)
        return;
    // The path is confined again from its relative part and must come out as the very same text; a
    // different result means that it now leads elsewhere, and the file is left alone.
    const auto confined = WorkflowEnvelope::confinedStagedPath(staging, path.substr(prefix.size()));
    if (!confined || confined->string() != path)
        return;
    // lstat looks at the entry itself, so a link or a folder under this name is not deleted. A
    // file that is already gone also ends here quietly.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    ::unlink(path.c_str());
}

[[noreturn]] void handoffInvalid()
{
    throw WorkflowError(WorkflowError::Case::invalidEnvelope);
}

}

// What the worker hands to opened(). There are three outcomes: `ok` means claimed and registered,
// `registrationFailed` means claimed but not registered, and neither set means refused, in which
// case `store` may be null.
struct HandoffReceiver::Prepared {
    std::string requestID;
    bool ok = false;
    bool registrationFailed = false;
    std::shared_ptr<WorkflowStore> store;
    StepKey key;
    std::string owner;
    std::vector<std::string> stagedPaths;
    std::vector<std::filesystem::path> copies;
};

HandoffReceiver::HandoffReceiver(std::filesystem::path root, Effects effects, Clock& clock,
    std::function<Clock::WallTime()> wallNow)
    : m_root(std::move(root))
    , m_effects(std::move(effects))
    , m_clock(clock)
    , m_wallNow(wallNow ? std::move(wallNow) : [] { return std::chrono::system_clock::now(); })
    , m_worker(std::make_unique<SerialExecutor>("handoff"))
{
    // If this throws, construction fails as a whole; AppDelegate::ensureHandoffReceiver() catches
    // standard exceptions, logs that hand-offs are unavailable and goes on without a receiver.
    m_copies = PrivateFolder::runtime() / "handoff";
}

HandoffReceiver::~HandoffReceiver()
{
    // The order matters. The heartbeat callbacks use m_worker without testing m_alive, so the
    // sessions holding their timers go before the worker does. m_alive also goes before it, so
    // that completions arriving late find their weak pointer expired and leave this object alone.
    m_sessions.clear();
    m_alive.reset();
    m_worker.reset();
}

// Accepts exactly two items, `id` and `nonce`, in either order. A repeated or unknown name takes
// the place of a needed one, so the request is refused: two `id` items leave `nonce` unset.
std::optional<HandoffReceiver::Request> HandoffReceiver::parseUrl(const QString& url)
{
    static const QString prefix = QStringLiteral("kivovesk://handoff?");
    if (!url.startsWith(prefix) || url.contains('#'))
        return std::nullopt;
    const QStringList items = url.mid(prefix.size()).split('&');
    if (items.size() != 2)
        return std::nullopt;
    std::optional<QString> id;
    std::optional<QString> nonce;
    for (const QString& item : items) {
        // The item is split before it is decoded, so an encoded separator stays part of the value:
        // "nonce=a%26b" gives "a&b". An item without "=" counts as a name with an empty value,
        // which is refused further down for both names.
        const qsizetype equals = item.indexOf('=');
        const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        const std::optional<QString> value = equals < 0
            ? std::nullopt
            : std::optional<QString>(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
        if (name == QLatin1String("id") && !id)
            id = value.value_or(QString());
        else if (name == QLatin1String("nonce") && !nonce)
            nonce = value.value_or(QString());
    }
    if (!id || !nonce || nonce->isEmpty())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(*id);
    // QUuid also reads the form in braces. The length admits just the plain one: 32 hex digits and
    // 4 hyphens make 36, while braces would make 38.
    if (uuid.isNull() || id->size() != 36)
        return std::nullopt;
    // Rewritten in upper case, so that both spellings of an ID lead to the same copies folder,
    // session and step key.
    return Request { uuid.toString(QUuid::WithoutBraces).toUpper().toStdString(), nonce->toStdString() };
}

int HandoffReceiver::openStagedFile(const InputHandle& input, const std::filesystem::path& staging,
    std::filesystem::path* checkedPath)
{
    // On success the caller owns the returned descriptor and must close it. `checkedPath` may be
    // null and is written only once every check has passed.
    if (input.kind != InputHandle::Kind::staged)
        handoffInvalid();
    const auto confined = WorkflowEnvelope::confinedStagedPath(staging, input.payload);
    if (!confined)
        handoffInvalid();
    const std::string prefix = staging.string() + "/";
    if (confined->string().rfind(prefix, 0) != 0)
        handoffInvalid();
    std::string extension = confined->extension().string();
    // extension() keeps the dot, so ".PNG" becomes "png". The empty case is kept apart because
    // substr(1) on an empty string throws.
    extension = handoffLowercased(extension.empty() ? extension : extension.substr(1));
    const auto& accepted = handoffImageExtensions();
    if (std::find(accepted.begin(), accepted.end(), extension) == accepted.end())
        handoffInvalid();
    // One open, never through a link; everything after it asks the descriptor,
    // so the file cannot be swapped between the check and the read.
    const int fd = ::open(confined->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is what open() reports when the last piece of the path is a link;
        // that counts as an invalid envelope, while other failures keep their system error.
        if (errno == ELOOP)
            handoffInvalid();
        throw std::system_error(errno, std::generic_category(), "handoff open");
    }
    // O_NONBLOCK lets the open return at once even for a pipe that has no writer; this test then
    // refuses it along with folders and devices.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        handoffInvalid();
    }
    if (checkedPath)
        *checkedPath = *confined;
    return fd;
}

StepKey HandoffReceiver::stepKey(const WorkflowEnvelope& envelope)
{
    StepKey key;
    key.workflowID = envelope.workflowID;
    // The request ID fills both `stepID` and `inputSHA256`; no digest of the files is taken. The
    // same images sent under a new request therefore make a new step, while a repeat of one
    // envelope arrives at the same key.
    key.stepID = envelope.requestID;
    key.operationID = envelope.operationID;
    key.operationVersion = envelope.operationVersion;
    key.inputSHA256 = envelope.requestID;
    key.optionsHash = envelope.optionsHash;
    key.destinationHash = "vesk-editor";
    key.schema = 1;
    return key;
}

void HandoffReceiver::handle(const QString& url)
{
    MainThread::assertCurrent();
    const auto request = parseUrl(url);
    if (!request)
        return;
    // The worker's task gets copies of all it needs and does not touch the receiver, which may be
    // destroyed while the task runs.
    const std::filesystem::path root = m_root;
    const std::filesystem::path copies = m_copies / request->requestID;
    const WorkflowDate now = std::chrono::duration<double>(m_wallNow().time_since_epoch()).count() - referenceDateOffset;
    const Request req = *request;
    std::function<Clock::WallTime()> wallNow = m_wallNow;
    std::weak_ptr<bool> alive = m_alive;
    m_worker->run<Prepared>(
        [root, copies, now, req, wallNow]() {
            Prepared prepared;
            prepared.requestID = req.requestID;
            try {
                const WorkflowEnvelope envelope = WorkflowEnvelope::consume(req.requestID, req.nonce, KivoProductID::vesk,
                    root / "inbox", now, operationID, operationVersion);
                // A request without inputs has to stop here: no image would be opened,
                // finishStep() would not be called, and its session would stay with its heartbeat
                // running.
                if (envelope.inputs.empty())
                    handoffInvalid();
                // The staging folder by its own name, never through a link:
                // one put in its place would lead the hand-off (and the
                // deletion after it) to the user's own files.
                const std::filesystem::path staging = handoffStagingFolder(root);
                std::size_t index = 0;
                for (const InputHandle& input : envelope.inputs) {
                    std::filesystem::path checked;
                    const int fd = openStagedFile(input, staging, &checked);
                    // Each input gets a numbered folder, so two files both named "shot.png" become
                    // "0/shot.png" and "1/shot.png" instead of colliding on O_EXCL.
                    const std::filesystem::path copy = copies / std::to_string(index++) / checked.filename();
                    try {
                        handoffCopyDescriptor(fd, copy);
                    } catch (...) {
                        ::close(fd);
                        throw;
                    }
                    ::close(fd);
                    prepared.stagedPaths.push_back(checked.string());
                    prepared.copies.push_back(copy);
                }
                prepared.store = std::make_shared<WorkflowStore>(root / "workflow.sqlite", wallNow);
                prepared.key = stepKey(envelope);
                prepared.owner = ownerPrefix + req.requestID;
                // Copying comes before the claim, so an unreadable file fails the request without
                // leaving a claimed step behind. Any answer other than `acquired` drops the copies
                // again.
                if (prepared.store->claim(prepared.key, prepared.owner).kind != Claim::Kind::acquired)
                    throw WorkflowError(WorkflowError::Case::alreadyConsumed);
                try {
                    prepared.store->registerUse(prepared.stagedPaths, prepared.owner);
                } catch (...) {
                    // Kept apart from the outer catch because the step is already claimed by now
                    // and opened() has to end it in the store.
                    prepared.registrationFailed = true;
                    return prepared;
                }
                prepared.ok = true;
            } catch (...) {
                // Everything else that fails ends here with `ok` still false. The staged originals
                // are not touched, and opened() logs the request without showing an alert.
                std::error_code ignored;
                std::filesystem::remove_all(copies, ignored);
                prepared.copies.clear();
            }
            return prepared;
        },
        [this, alive](Prepared prepared) {
            if (alive.expired())
                return;
            opened(std::move(prepared));
        });
}

void HandoffReceiver::opened(Prepared prepared)
{
    const std::string requestID = prepared.requestID;
    auto removeCopies = [this, requestID] {
        std::error_code ignored;
        std::filesystem::remove_all(m_copies / requestID, ignored);
    };
    if (prepared.registrationFailed) {
        // The step was claimed but the sender cannot learn that its files are
        // in use: end it as failed at once (rather than leave it running with
        // no heartbeat) and say so; the staged files stay for the sender.
        removeCopies();
        openingFailed(requestID, prepared.store, prepared.key, prepared.owner, prepared.stagedPaths, false);
        return;
    }
    if (!prepared.ok) {
        m_effects.log(requestID);
        return;
    }
    Session session;
    session.store = prepared.store;
    session.key = prepared.key;
    session.owner = prepared.owner;
    session.remaining = int(prepared.copies.size());
    session.stagedPaths = prepared.stagedPaths;
    // Stored before any image is opened, because an openImage effect may call back at once and
    // finishStep() needs to find the session with its full count.
    m_sessions[requestID] = std::move(session);
    startHeartbeat(requestID);
    std::weak_ptr<bool> alive = m_alive;
    for (const auto& copy : prepared.copies) {
        try {
            m_effects.openImage(copy, [this, alive, requestID](bool completedOutput) {
                if (!alive.expired())
                    finishStep(requestID, completedOutput);
            });
        } catch (...) {
            // One image that fails to open fails the whole request, and the later copies are not
            // tried. Images already opened may still report back, but with the session erased
            // finishStep() ignores them.
            removeCopies();
            openingFailed(requestID, prepared.store, prepared.key, prepared.owner, prepared.stagedPaths, true);
            return;
        }
    }
    // The copies are removed as soon as the last openImage call has returned, so an effect must be
    // done with the file by then and not read it later.
    removeCopies();
    auto store = prepared.store;
    const StepKey key = prepared.key;
    const std::string owner = prepared.owner;
    const auto staged = prepared.stagedPaths;
    m_worker->run<bool>(
        [store, key, owner] {
            try {
                store->acknowledge(key, owner, HandoffAcknowledgment::opened());
                return true;
            } catch (...) {
                return false;
            }
        },
        [this, alive, requestID, store, key, owner, staged](bool acknowledged) {
            if (alive.expired())
                return;
            // The staged files are released and deleted either way. Without a recorded
            // acknowledgment the step is also ended as failed, the session dropped and the alert
            // shown.
            if (acknowledged)
                releaseAndDelete(store, requestID, owner, staged, true);
            else
                openingFailed(requestID, store, key, owner, staged, true);
        });
}

void HandoffReceiver::openingFailed(const std::string& requestID, const std::shared_ptr<WorkflowStore>& store,
    const StepKey& key, const std::string& owner, const std::vector<std::string>& stagedPaths, bool deleteStaged)
{
    m_sessions.erase(requestID);
    // Queued before the alert, since AppDelegate's showError effect blocks until the user closes
    // it. The two calls have separate try blocks, so a failed acknowledgment does not keep the
    // step from being finished.
    m_worker->post([store, key, owner] {
        try {
            store->acknowledge(key, owner, HandoffAcknowledgment::failed(failureCategory));
        } catch (...) {
        }
        try {
            store->finish(key, owner, StepState::failed, failureCategory);
        } catch (...) {
        }
    });
    m_effects.showError(alertMessage);
    releaseAndDelete(store, requestID, owner, stagedPaths, deleteStaged);
    m_effects.log(requestID);
}

void HandoffReceiver::releaseAndDelete(const std::shared_ptr<WorkflowStore>& store, const std::string& requestID,
    const std::string& owner, const std::vector<std::string>& stagedPaths, bool deleteStaged)
{
    const std::filesystem::path staging = handoffStagingFolder(m_root);
    m_worker->post([store, requestID, owner, stagedPaths, deleteStaged, staging] {
        // Both the receiver's own use and the one under the sender's prefix are released, even
        // when the files are to stay. An error on one does not stop the other.
        for (const std::string& user : { owner, senderOwnerPrefix + requestID }) {
            try {
                store->releaseUse(stagedPaths, user);
            } catch (...) {
            }
        }
        if (!deleteStaged)
            return;
        for (const auto& path : stagedPaths)
            removeStagedFile(staging, path);
    });
}

void HandoffReceiver::startHeartbeat(const std::string& requestID)
{
    // The session must already exist, as the lookup is not checked; opened() stores it right
    // before this call.
    auto it = m_sessions.find(requestID);
    auto store = it->second.store;
    const StepKey key = it->second.key;
    const std::string owner = it->second.owner;
    std::weak_ptr<bool> alive = m_alive;
    it->second.heartbeat = m_clock.scheduleRepeating(heartbeatInterval, [this, alive, requestID, store, key, owner] {
        m_worker->run<bool>(
            [store, key, owner] {
                try {
                    store->heartbeat(key, owner);
                    return true;
                } catch (...) {
                    return false;
                }
            },
            [this, alive, requestID](bool renewed) {
                if (alive.expired() || renewed)
                    return;
                // A failed renewal ends the renewals, and nothing else.
                if (auto found = m_sessions.find(requestID); found != m_sessions.end())
                    found->second.heartbeat.cancel();
            });
    });
}

void HandoffReceiver::finishStep(const std::string& requestID, bool completedOutput)
{
    MainThread::assertCurrent();
    auto it = m_sessions.find(requestID);
    if (it == m_sessions.end())
        return;
    Session& session = it->second;
    --session.remaining;
    // Once set, this stays set: three images reporting true, false, true bring `remaining` to 2, 1
    // and 0, and the step ends as cancelled.
    if (!session.cancelled)
        session.cancelled = !completedOutput;
    if (session.remaining > 0)
        return;
    // Copied out because `session` refers into the map and is invalid after the erase below.
    auto store = session.store;
    const StepKey key = session.key;
    const std::string owner = session.owner;
    const bool cancelled = session.cancelled;
    m_sessions.erase(it);
    std::weak_ptr<bool> alive = m_alive;
    m_worker->run<bool>(
        [store, key, owner, cancelled] {
            try {
                if (cancelled)
                    store->finish(key, owner, StepState::cancelled, std::string("cancelled"));
                else
                    store->succeed(key, owner, StepResult {});
                return true;
            } catch (...) {
                return false;
            }
        },
        [this, alive, requestID](bool recorded) {
            // By now the images are closed and the session is gone, so a result that could not be
            // recorded is only logged.
            if (!alive.expired() && !recorded)
                m_effects.log(requestID);
        });
}

void HandoffReceiver::settleForTesting()
{
    // One round is not enough, because completions on the main thread queue more work: the first
    // runs opened(), the second the acknowledgment, and the third the release and deletion.
    for (int round = 0; round < 6; ++round) {
        m_worker->waitUntilIdle();
        MainThread::drainForTesting();
    }
}

}
