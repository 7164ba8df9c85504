#pragma once

#include "testsupport/TemporaryFolder.h"

#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace kivo::test {

// A free TCP port on loopback at the time of asking.
int freeLoopbackPort();
// Waits until something accepts connections on the port (up to two minutes on a
// loaded machine); false when the process died first.
bool waitUntilListening(int port, QProcess& process);
// Runs a helper to its end and returns its standard output; fails the test on a non-zero exit.
std::string runHelper(const QString& program, const QStringList& arguments);
std::string helperScript(const char* name);

// A self-signed certificate for 127.0.0.1, made fresh for each fixture.
struct LoopbackCertificate {
    std::string certificate;
    std::string key;
    explicit LoopbackCertificate(const TemporaryFolder& folder);
};

// The moto S3 server on a free loopback port, over TLS, with IAM checks on:
// every request after the four that create our user and key must be signed.
class MotoServer {
public:
    MotoServer();
    ~MotoServer();

    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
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
    int incompleteUploads() const;

private:
    TemporaryFolder m_folder;
    std::unique_ptr<LoopbackCertificate> m_certificate;
    QProcess m_process;
    int m_port = 0;
    std::string m_accessKeyID;
    std::string m_secretAccessKey;
    bool m_ready = false;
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
