#pragma once

#include "KivoActions/Upload/FilebinClient.h"

#include "testsupport/LoopbackCertificate.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/MotoProcess.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// Runs a helper to its end and returns its standard output; fails the test on a non-zero exit.
std::string runHelper(const QString& program, const QStringList& arguments);
std::string helperScript(const char* name);

// The moto S3 server on a free loopback port, over TLS, with IAM checks on:
// every request after the four that create our user and key must be signed.
class MotoServer {
public:
    MotoServer();

    std::string endpoint() const { return m_process->endpoint(); }
    int port() const { return m_process->port(); }
    // Listening, with our user's key made and the bucket created.
    bool isReady() const { return m_ready; }
    const std::string& certificateFile() const { return m_certificate->certificate; }
    const std::string& keyFile() const { return m_certificate->key; }
    const std::string& accessKeyID() const { return m_accessKeyID; }
    const std::string& secretAccessKey() const { return m_secretAccessKey; }
    static constexpr const char* bucket = "kivo-uploads";

    // Reads an object back through boto3: sha256, length, metadata, contentType, or missing.
    nlohmann::json get(const std::string& key) const;
    void put(const std::string& key, const std::string& text) const;
    // Every object's key as the server stored it (listed, so no client reshapes it).
    std::vector<std::string> keys() const;
    int incompleteUploads() const;

private:
    TemporaryFolder m_folder;
    std::unique_ptr<LoopbackCertificate> m_certificate;
    std::unique_ptr<MotoProcess> m_process;
    std::string m_accessKeyID;
    std::string m_secretAccessKey;
    bool m_ready = false;
};

// The Filebin stand-in (filebin_server.py) on a free loopback port, over TLS.
class FilebinServer {
public:
    FilebinServer();
    ~FilebinServer();

    bool isListening() const { return m_listening; }
    int port() const { return m_port; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    const std::string& certificateFile() const { return m_certificate->certificate; }
    // How later uploads are answered: {"status": N} refuses with N (200: stored
    // but answered so the client cannot confirm it), {"delay": seconds} waits
    // first, {} is the normal service.
    void setMode(const nlohmann::json& mode) const;
    // What the stand-in keeps at one of its own paths: "/__requests" (every
    // request seen, in order), "/__stored/<bin>/<name>" (a stored file's
    // sha256 and length); null where it keeps nothing.
    nlohmann::json remembered(const std::string& path) const;
    // The uploads (POST requests) seen so far.
    std::size_t uploadCount() const;
    // A client of the real kind that trusts this server's certificate and talks to it.
    FilebinClient client() const;

private:
    TemporaryFolder m_folder;
    std::unique_ptr<LoopbackCertificate> m_certificate;
    QProcess m_process;
    int m_port = 0;
    bool m_listening = false;
};

// A suite whose cases share one stand-in, started before the first case.
class FilebinServerSuite : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new FilebinServer();
        ASSERT_TRUE(server->isListening());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    static inline FilebinServer* server = nullptr;
};

// The fault-injecting TLS proxy in front of a moto server.
class FaultProxy {
public:
    explicit FaultProxy(const MotoServer& upstream);
    ~FaultProxy();

    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    void setRules(const nlohmann::json& rules);
    // Every request seen, in order: {method, target, action, forwarded}.
    std::vector<nlohmann::json> log() const;
    int forwardedCount(const std::string& method, const std::string& match) const;

private:
    TemporaryFolder m_folder;
    QProcess m_process;
    int m_port = 0;
};

}
