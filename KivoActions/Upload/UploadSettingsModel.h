#pragma once

#include "KivoActions/Upload/S3Client.h"
#include "KivoActions/Upload/UploadSettings.h"

#include "Platform/CancellationToken.h"

#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// The observable model behind the upload settings form: a draft of the
// settings and the secret, loaded and saved through closures the host gives,
// a connection test against the bucket, a status line and a notice. Lives on
// the main thread; storage work and the test run on worker threads and their
// results come back to the main thread.
class UploadSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { idle, testing, connected, failed };
        Kind kind = Kind::idle;
        std::string message;

        static Status idle() { return {}; }
        static Status testing() { return { Kind::testing, {} }; }
        static Status connected(std::string m) { return { Kind::connected, std::move(m) }; }
        static Status failed(std::string m) { return { Kind::failed, std::move(m) }; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    // The secret's read can fail on its own without losing the settings.
    struct SecretResult {
        std::optional<std::string> value;
        std::exception_ptr error;
    };
    struct Draft {
        UploadSettings settings;
        SecretResult secret;
        int revision = 0;
    };

    using LoadDraft = std::function<Draft()>;
    using SaveDraft = std::function<void(const UploadSettings&, const std::string& secret, int revision)>;
    using IsStaleRevision = std::function<bool(std::exception_ptr)>;
    using ErrorMessage = std::function<std::string(std::exception_ptr)>;
    using MakeClient = std::function<S3Client(const S3Configuration&)>;

    UploadSettingsModel(LoadDraft loadDraft, SaveDraft saveDraft, IsStaleRevision isStaleRevision,
        std::string staleRevisionMessage, ErrorMessage errorMessage, QObject* parent = nullptr);
    // Over the app's own settings store; no error counts as stale.
    explicit UploadSettingsModel(std::optional<std::string> notice = std::nullopt, QObject* parent = nullptr);
    ~UploadSettingsModel() override;

    const UploadSettings& settings() const { return m_settings; }
    const std::string& secret() const { return m_secret; }
    const Status& status() const { return m_status; }
    bool isLoaded() const { return m_isLoaded; }
    const std::optional<std::string>& notice() const { return m_notice; }
    int revision() const { return m_revision; }

    void setSettings(const UploadSettings& settings);
    void setSecret(const std::string& secret);
    void setNotice(const std::optional<std::string>& notice);

    // Completes on the main thread once the draft is loaded and applied.
    void load(std::function<void()> done = {});
    // Completes with true when the draft was saved.
    void save(std::function<void(bool)> done = {});
    void testConnection();
    void cancelTest();

    // The client the connection test uses; replaced only by tests.
    void setMakeClient(MakeClient makeClient) { m_makeClient = std::move(makeClient); }
    // Text of any error: its own description when it has one.
    static std::string describe(std::exception_ptr error);

signals:
    void changed();

private:
    void setStatus(Status status);
    void setLoaded(bool loaded);
    void setRevision(int revision);
    void runOffMainThread(std::function<void()> work);

    UploadSettings m_settings;
    std::string m_secret;
    Status m_status;
    bool m_isLoaded = false;
    std::optional<std::string> m_notice;
    LoadDraft m_loadDraft;
    SaveDraft m_saveDraft;
    IsStaleRevision m_isStaleRevision;
    std::string m_staleRevisionMessage;
    ErrorMessage m_errorMessage;
    int m_revision = 0;
    MakeClient m_makeClient;
    std::optional<CancellationToken> m_testTask;
};

}
