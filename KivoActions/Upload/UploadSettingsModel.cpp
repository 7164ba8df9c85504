/*
 * Keeps the editable upload settings, secret and status for a form, and moves loading, saving and
 * connection tests off the main thread. State changes on the main thread: work runs on a detached
 * thread with copies of what it needs, then posts its result back. A QPointer guards each posted
 * result, so once the model is destroyed the result is dropped and the done callback is not
 * called. The setters emit changed() only for a real difference.
 */
#include "KivoActions/Upload/UploadSettingsModel.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/UploadSettingsStore.h"

#include "Platform/MainThread.h"

#include <QPointer>

#include <thread>

namespace kivo {

UploadSettingsModel::UploadSettingsModel(LoadDraft loadDraft, SaveDraft saveDraft, IsStaleRevision isStaleRevision,
    std::string staleRevisionMessage, ErrorMessage errorMessage, QObject* parent)
    : QObject(parent)
    , m_loadDraft(std::move(loadDraft))
    , m_saveDraft(std::move(saveDraft))
    , m_isStaleRevision(std::move(isStaleRevision))
    , m_staleRevisionMessage(std::move(staleRevisionMessage))
    , m_errorMessage(std::move(errorMessage))
    , m_makeClient([](const S3Configuration& configuration) { return S3Client(configuration); })
{
}

// Wires the model to the standard store. The stale check always answers false and the revision is
// ignored on saving, so a failed save here shows its error and does not reload.
UploadSettingsModel::UploadSettingsModel(std::optional<std::string> notice, QObject* parent)
    : UploadSettingsModel(
        [] {
            const auto& store = UploadSettingsStore::standard();
            Draft draft;
            draft.settings = store.load();
            try {
                draft.secret.value = store.secret();
            } catch (...) {
                // Kept in the draft, not thrown, so the other fields still load when the secret
                // cannot be read.
                draft.secret.error = std::current_exception();
            }
            return draft;
        },
        [](const UploadSettings& settings, const std::string& secret, int) { UploadSettingsStore::standard().save(settings, secret); },
        [](std::exception_ptr) { return false; }, std::string(), &UploadSettingsModel::describe, parent)
{
    m_notice = std::move(notice);
}

UploadSettingsModel::~UploadSettingsModel()
{
    // A running test keeps going; its result is dropped because the model is gone.
}

// Rethrowing is how the exception behind the pointer can be examined by type.
std::string UploadSettingsModel::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The comparison also stops a loop when a view answers changed() by writing back the value it was
// just given.
void UploadSettingsModel::setSettings(const UploadSettings& settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    emit changed();
}

void UploadSettingsModel::setSecret(const std::string& secret)
{
    if (secret == m_secret)
        return;
    m_secret = secret;
    emit changed();
}

void UploadSettingsModel::setNotice(const std::optional<std::string>& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit changed();
}

void UploadSettingsModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit changed();
}

void UploadSettingsModel::setLoaded(bool loaded)
{
    if (loaded == m_isLoaded)
        return;
    m_isLoaded = loaded;
    emit changed();
}

void UploadSettingsModel::setRevision(int revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    emit changed();
}

// Nothing joins the thread, so the work must own its captures and must not touch the model
// directly.
void UploadSettingsModel::runOffMainThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

// Replaces the form with the stored draft, unsaved edits included. A failed load leaves the fields
// as they were and sets the status.
void UploadSettingsModel::load(std::function<void()> done)
{
    MainThread::assertCurrent();
    QPointer<UploadSettingsModel> self(this);
    runOffMainThread([self, loadDraft = m_loadDraft, done = std::move(done)] {
        auto draft = std::make_shared<std::optional<Draft>>();
        std::exception_ptr failure;
        try {
            *draft = loadDraft();
        } catch (...) {
            failure = std::current_exception();
        }
        MainThread::post([self, draft, failure, done] {
            if (!self)
                return;
            if (failure) {
                self->setStatus(Status::failed(self->m_errorMessage(failure)));
            } else {
                self->setSettings((*draft)->settings);
                self->setRevision((*draft)->revision);
                // The settings are already applied at this point; a secret error leaves the
                // current secret alone and shows the reason.
                if ((*draft)->secret.error)
                    self->setStatus(Status::failed(self->m_errorMessage((*draft)->secret.error)));
                else
                    self->setSecret((*draft)->secret.value.value_or(""));
            }
            // Set after a failure too, so loaded means the attempt has ended, not that it
            // succeeded.
            self->setLoaded(true);
            if (done)
                done();
        });
    });
}

// Invalid settings are refused at once, without starting a thread. Otherwise the values are copied
// now, so edits made while saving runs are not part of that save.
void UploadSettingsModel::save(std::function<void(bool)> done)
{
    MainThread::assertCurrent();
    try {
        m_settings.s3Configuration(m_secret);
    } catch (const UploadSettingsError& error) {
        setStatus(Status::failed(error.errorDescription()));
        if (done)
            done(false);
        return;
    }
    QPointer<UploadSettingsModel> self(this);
    runOffMainThread([self, saveDraft = m_saveDraft, settings = m_settings, secret = m_secret, revision = m_revision, done] {
        std::exception_ptr failure;
        try {
            saveDraft(settings, secret, revision);
        } catch (...) {
            failure = std::current_exception();
        }
        MainThread::post([self, failure, done] {
            if (!self)
                return;
            if (!failure) {
                // Advances the local count so that the next save passes the new revision: after
                // saving with 4, the next one passes 5.
                self->setRevision(self->m_revision + 1);
                // Only the stale-revision notice is cleared; a notice with other text stays.
                if (self->m_notice == self->m_staleRevisionMessage)
                    self->setNotice(std::nullopt);
                self->setStatus(Status::connected(actionsText("Upload settings saved.")));
                if (done)
                    done(true);
            } else if (self->m_isStaleRevision(failure)) {
                // The draft changed elsewhere, so the stored one is loaded over the user's edits.
                // The notice is set after that load, and done gets false because nothing was
                // saved.
                self->load([self, done] {
                    if (self)
                        self->setNotice(self->m_staleRevisionMessage);
                    if (done)
                        done(false);
                });
            } else {
                self->setStatus(Status::failed(self->m_errorMessage(failure)));
                if (done)
                    done(false);
            }
        });
    });
}

// Tests the values in the form, saved or not. Any earlier test is cancelled first, and each test
// gets its own token.
void UploadSettingsModel::testConnection()
{
    MainThread::assertCurrent();
    if (m_testTask)
        m_testTask->cancel();
    m_testTask.reset();

    S3Configuration configuration;
    try {
        configuration = m_settings.s3Configuration(m_secret);
    } catch (const UploadSettingsError& error) {
        setStatus(Status::failed(error.errorDescription()));
        return;
    }
    setStatus(Status::testing());
    S3Client client = m_makeClient(configuration);
    CancellationToken token;
    m_testTask = token;
    QPointer<UploadSettingsModel> self(this);
    runOffMainThread([self, client, token, bucket = configuration.bucket] {
        std::optional<Status> outcome;
        try {
            // A HEAD request transfers no object content, so the test reads only the answer's
            // status and headers.
            auto response = client.withRetries("HEAD", std::nullopt, {}, {}, std::nullopt, false, {}, token);
            S3Client::validate(response, std::nullopt);
            outcome = Status::connected(actionsText("Connected to bucket \u201C") + bucket + "\u201D.");
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            outcome = Status::failed(error.what());
        }
        // A cancelled test leaves no outcome, so the status is not touched from here.
        if (!outcome)
            return;
        MainThread::post([self, token, outcome] {
            // The test may be cancelled after its result was posted. Checking the token again
            // keeps an old result from overwriting the status of a newer test.
            if (!self || token.isCancelled())
                return;
            self->setStatus(*outcome);
        });
    });
}

void UploadSettingsModel::cancelTest()
{
    if (m_testTask)
        m_testTask->cancel();
    m_testTask.reset();
    // Only a running test goes back to idle; the message of a finished test or a save remains
    // visible.
    if (m_status.kind == Status::Kind::testing)
        setStatus(Status::idle());
}

}
