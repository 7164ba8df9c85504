#pragma once

#include "KivoActions/FileAction.h"
#include "KivoActions/Upload/HttpTransport.h"
#include "KivoActions/Upload/S3Client.h"
#include "KivoActions/Upload/UploadSettings.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

// Uploads the selected files, one after another, to the S3-compatible storage
// of the user's upload settings, each under a free object key (Photo.png,
// Photo 2.png, ...), then puts one public link (or, without a public URL
// base, one object key) per uploaded file on the clipboard, one a line. When
// upload is not set up it asks the host to show the upload settings instead.
// A recipe step keeps only an identity of the settings it was saved with and
// refuses to run once they changed (the secret is not part of it).
class UploadAction : public ConfigurableFileAction {
public:
    using Configuration = std::pair<UploadSettings, S3Configuration>;
    using UploadFile = std::function<std::string(const QUrl& file, const UploadSettings& settings, const QUuid& batch,
        const std::string& tag, const ByteProgress& progress)>;

    // Every outside effect, replaceable by a host or a test; all may be
    // called from any thread.
    struct Effects {
        std::function<std::optional<Configuration>()> loadConfiguration;
        std::function<S3Client(const S3Configuration&)> makeClient;
        std::function<bool(const std::string&)> copy;
        std::function<void()> requestSettings;
        std::function<UploadSettings()> loadRecipeSettings;
        UploadFile uploadFile; // optional: replaces the built-in upload of one file

        static Effects production();
    };

    static constexpr const char* needsSettingsNotification = "KivoTrell.UploadNeedsSettings";
    // Who shows the upload settings when an upload finds none: the process-wide
    // notice the production action posts (on the main thread).
    static std::uint64_t observeNeedsSettings(std::function<void()> observer);
    static void removeNeedsSettingsObserver(std::uint64_t id);

    UploadAction() : UploadAction(Effects::production()) { }
    explicit UploadAction(Effects effects, std::optional<std::string> capturedIdentity = std::nullopt)
        : m_effects(std::move(effects)), m_capturedIdentity(std::move(capturedIdentity)) { }

    // The settings as compact sorted-key JSON (slashes escaped), SHA-256, lower-case hex.
    static std::string configurationIdentity(const UploadSettings& settings);
    static std::string resultMessage(int count, bool links, bool copied);

    const std::optional<std::string>& capturedIdentity() const { return m_capturedIdentity; }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override { return fileActionTakesFileNotFolder(item); }
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

private:
    std::string uploadOne(const QUrl& file, const Configuration& configuration, const S3Client& client, const ByteProgress& progress) const;

    Effects m_effects;
    std::optional<std::string> m_capturedIdentity;
};

}
