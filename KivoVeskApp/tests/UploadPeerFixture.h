/*
 * Gives upload tests an editor model over a plain 320 by 200 image, with both upload destinations
 * replaced by servers on the loopback interface. The servers are static and outlive single tests,
 * while the model, clock, pasteboard, settings and secrets belong to one test. SetUp fills the
 * environment with callbacks that build workflows from setup() and record toasts, snapshots and
 * settings requests in the fixture's fields. Uploads answer through the main thread's queue, so a
 * test has to pump it with settleUntil or finishWorker before looking at results. TearDown quiets
 * the worker before the model goes.
 */
#pragma once

#include "LoopbackPeers.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/KeychainError.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/SerialExecutor.h"
#include "Platform/VirtualClock.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// GoogleTest finds this through the argument's namespace and uses it in failure messages. A
// progress of -1 or a url of "-" means that the optional was empty.
inline void PrintTo(const VeskUploadState& state, std::ostream* out)
{
    *out << "state " << int(state.kind) << " progress " << state.progress.value_or(-1) << " url "
         << state.url.value_or("-") << " message \"" << state.message << "\"";
}

}

namespace kivo::test {

// The upload secret kept in memory (the keychain has its own tests).
class UploadMemorySecrets final : public WorkflowSecretStore {
public:
    std::optional<std::string> read() override
    {
        // A set refusal wins over a stored value, so a test can make reading fail without losing
        // the secret; clearing it makes the value readable again.
        if (refusal)
            throw KeychainError(*refusal);
        return value;
    }
    // An empty string removes the secret, so a later read gives nullopt and not an empty text.
    void replace(const std::string& secret) override { value = secret.empty() ? std::nullopt : std::optional(secret); }
    std::optional<std::string> value;
    std::optional<std::int32_t> refusal; // the keychain's status when reading fails
};

// One editor over a small capture whose uploads go through a shared store in
// a temporary folder to the loopback Filebin stand-in and, when the suite
// starts one, the moto S3 server with its signature checks on.
class UploadPeerTest : public ::testing::Test {
protected:
    static void startPeers(bool withMoto)
    {
        // The fixture owns both servers until stopPeers deletes them. Without withMoto, moto stays
        // null: setup() copes with that, but configureR2 dereferences it.
        filebin = new FilebinServer();
        if (withMoto)
            moto = new MotoServer();
    }
    static void stopPeers()
    {
        delete filebin;
        delete moto;
        filebin = nullptr;
        moto = nullptr;
    }

    void SetUp() override
    {
        // If SetUp ends here, model is still null, which is why TearDown tests it before asking
        // for the status.
        SKIP_OR_FAIL_WITHOUT_PEER(filebin && filebin->isListening(), "python3 with Flask (the Filebin stand-in)");
        // The server is shared between tests, so a mode set by an earlier one has to be cleared.
        filebin->setMode(nlohmann::json::object());
        AppClipboardWrites::shared().forgetAllForTesting();
        QImage image(320, 200, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(40, 120, 200));
        model = std::make_unique<VeskEditorModel>(VeskDocument(image, 1), *defaults, false, clock);
        environment.pasteboard = &pasteboard;
        environment.clock = &clock;
        // Each call builds a new workflow, but over the same folder, secrets and defaults, so
        // settings saved through one workflow are there for the next.
        environment.makeWorkflow = [this] { return VeskUploadWorkflow::make(setup()); };
        environment.needsSettings = [this] { ++needsSettingsCount; };
        environment.presentToast = [this](const std::string& copied, VeskEditorModel&) { toasts.push_back(copied); };
        // Writes the real file and notes its path, so a test can check afterwards whether that
        // file still exists. If writing throws, no path is noted.
        environment.writeSnapshot = [this](const VeskDocument& document, double scale) {
            auto file = VeskEditorUpload::writeSnapshotFile(document, scale);
            snapshots.push_back(file);
            return file;
        };
        environment.removeSnapshot = &VeskEditorUpload::removeSnapshotFile;
    }

    void TearDown() override
    {
        if (model) {
            // The order matters: reset the uploads, let the worker finish, then run the answers it
            // queued. Those callbacks capture this fixture and may use the model, so they must run
            // before the model is destroyed.
            VeskUploadStatus& uploads = status();
            uploads.reset();
            uploads.worker().waitUntilIdle();
            MainThread::drainForTesting();
        }
        model.reset();
        if (filebin)
            filebin->setMode(nlohmann::json::object());
    }

    VeskUploadWorkflow::Setup setup()
    {
        VeskUploadWorkflow::Setup s;
        s.privateFallback = folder / "fallback" / "KivoWorkflow";
        s.secrets = secrets;
        s.privateDefaults = uploadDefaults;
        // Each client gets a transport that accepts the moto server's own certificate. The wait is
        // replaced by one that returns at once, so pauses the client asks for cost no test time.
        UploadClients clients { [](const S3Configuration& configuration) {
                                   CurlTransport::Options options;
                                   options.certificateAuthorityFile = moto ? moto->certificateFile() : std::string();
                                   S3Client client(configuration, std::make_shared<CurlTransport>(options));
                                   client.wait = [](S3Client::Duration, const CancellationToken&) { };
                                   return client;
                               },
            FilebinClient(std::make_shared<CurlTransport>(filebinOptions())) };
        clients.filebin.base = filebin->base();
        s.clients = clients;
        return s;
    }
    static CurlTransport::Options filebinOptions()
    {
        CurlTransport::Options options;
        options.certificateAuthorityFile = filebin->certificateFile();
        return options;
    }

    // Saves an R2 setup of the moto server in the shared configuration.
    void configureR2(bool withSecret, std::string publicBase = {})
    {
        // Needs a suite started with withMoto.
        UploadSettings settings;
        settings.endpoint = moto->endpoint();
        settings.bucket = MotoServer::bucket;
        settings.accessKeyID = moto->accessKeyID();
        settings.region = "us-east-1";
        settings.pathPrefix = "shots";
        settings.publicURLBase = std::move(publicBase);
        auto workflow = VeskUploadWorkflow::make(setup());
        // Passes the revision just read from the same configuration, so the save is based on its
        // current state. Without withSecret the secret handed over is empty.
        workflow.config->save(settings, withSecret ? moto->secretAccessKey() : std::string(), workflow.config->snapshot().revision);
    }

    VeskUploadStatus& status() { return VeskUploadStatus::of(*model); }
    VeskUploadState::Kind kind() { return status().state().kind; }

    // Runs the main thread's queued work until `done` holds (or a minute passed).
    template<class Condition>
    bool settleUntil(Condition done)
    {
        // Real time, not the fixture's VirtualClock, which would not advance by itself here. The
        // condition is tested first, so one that already holds returns true without running any
        // queued work; a timeout returns false, which the caller must check.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QCoreApplication::processEvents();
            MainThread::drainForTesting();
            QThread::msleep(5);
        }
        return true;
    }
    bool settleUntilState(VeskUploadState::Kind wanted)
    {
        // The kind is sampled between rounds only: one entered and left within a single round goes
        // unseen, so wait for kinds that last.
        return settleUntil([&] { return kind() == wanted; });
    }
    // Waits for the upload worker to go quiet and hands its answers over.
    void finishWorker()
    {
        status().worker().waitUntilIdle();
        // Several rounds, because work run in one may queue more. Unlike settleUntil, this does
        // not process Qt's events.
        for (int i = 0; i < 3; ++i)
            MainThread::drainForTesting();
    }

    std::optional<std::string> clipboardText() const
    {
        return pasteboard.item() ? pasteboard.item()->data("text/plain") : std::nullopt;
    }

    // One pair for all suites built on this fixture, so a suite should stop its peers before
    // another starts its own.
    static inline FilebinServer* filebin = nullptr;
    static inline MotoServer* moto = nullptr;
    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    VirtualClock clock;
    MemoryPasteboard pasteboard;
    // Separate from defaults, which only the editor model receives.
    std::shared_ptr<Defaults> uploadDefaults = Defaults::inMemory();
    std::shared_ptr<UploadMemorySecrets> secrets = std::make_shared<UploadMemorySecrets>();
    std::unique_ptr<VeskEditorModel> model;
    VeskUploadEnvironment environment;
    int needsSettingsCount = 0;
    std::vector<std::string> toasts;
    std::vector<std::filesystem::path> snapshots;
};

}
