#include "LoopbackPeers.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {

int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool waitUntilListening(int port, QProcess& process)
{
    // Readiness polling of a child server; no test result depends on how long it takes.
    for (int attempt = 0; attempt < 2400; ++attempt) {
        if (process.state() == QProcess::NotRunning)
            return false;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        process.waitForFinished(50);
    }
    return false;
}

std::string runHelper(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120'000);
    std::string out = process.readAllStandardOutput().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return out;
}

std::string helperScript(const char* name)
{
    return std::string(KIVO_SOURCE_DIR) + "/KivoActions/tests/" + name;
}

LoopbackCertificate::LoopbackCertificate(const TemporaryFolder& folder)
    : certificate((folder / "loopback.pem").string())
    , key((folder / "loopback.key").string())
{
    runHelper("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", QString::fromStdString(key), "-out", QString::fromStdString(certificate) });
}

MotoServer::MotoServer()
    : m_certificate(std::make_unique<LoopbackCertificate>(m_folder))
{
    m_port = freeLoopbackPort();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("INITIAL_NO_AUTH_ACTION_COUNT", "4");
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start("python3",
        { "-m", "moto.server", "-H", "127.0.0.1", "-p", QString::number(m_port), "-c",
            QString::fromStdString(m_certificate->certificate), "-k", QString::fromStdString(m_certificate->key) });
    if (!waitUntilListening(m_port, m_process)) {
        ADD_FAILURE() << "moto did not start";
        return;
    }
    auto keys = nlohmann::json::parse(runHelper("python3",
                                          { QString::fromStdString(helperScript("s3_peer.py")), "setup",
                                              QString::fromStdString(endpoint()), QString::fromStdString(certificateFile()), bucket }),
        nullptr, false);
    if (keys.is_discarded() || !keys.contains("accessKeyID")) {
        ADD_FAILURE() << "the moto user and bucket could not be made";
        return;
    }
    m_accessKeyID = keys.at("accessKeyID");
    m_secretAccessKey = keys.at("secretAccessKey");
    m_ready = true;
}

MotoServer::~MotoServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

nlohmann::json MotoServer::get(const std::string& key) const
{
    return nlohmann::json::parse(runHelper("python3",
        { QString::fromStdString(helperScript("s3_peer.py")), "get", QString::fromStdString(endpoint()),
            QString::fromStdString(certificateFile()), QString::fromStdString(m_accessKeyID),
            QString::fromStdString(m_secretAccessKey), bucket, QString::fromStdString(key) }));
}

void MotoServer::put(const std::string& key, const std::string& text) const
{
    runHelper("python3",
        { QString::fromStdString(helperScript("s3_peer.py")), "put", QString::fromStdString(endpoint()),
            QString::fromStdString(certificateFile()), QString::fromStdString(m_accessKeyID),
            QString::fromStdString(m_secretAccessKey), bucket, QString::fromStdString(key), QString::fromStdString(text) });
}

int MotoServer::incompleteUploads() const
{
    return nlohmann::json::parse(runHelper("python3",
                                     { QString::fromStdString(helperScript("s3_peer.py")), "uploads",
                                         QString::fromStdString(endpoint()), QString::fromStdString(certificateFile()),
                                         QString::fromStdString(m_accessKeyID), QString::fromStdString(m_secretAccessKey), bucket }))
        .at("count");
}

FaultProxy::FaultProxy(const MotoServer& upstream)
{
    setRules(nlohmann::json::array());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("python3",
        { QString::fromStdString(helperScript("fault_proxy.py")), QString::fromStdString(upstream.certificateFile()),
            QString::fromStdString(upstream.keyFile()), QString::fromStdString(upstream.certificateFile()),
            QString::number(upstream.port()), QString::fromStdString((m_folder / "rules.json").string()),
            QString::fromStdString((m_folder / "log.jsonl").string()) });
    // The proxy prints its port once it listens.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning)
        m_process.waitForReadyRead(30'000);
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port == 0)
        ADD_FAILURE() << "fault proxy did not start";
}

FaultProxy::~FaultProxy()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void FaultProxy::setRules(const nlohmann::json& rules)
{
    m_folder.write("rules.json", rules.dump());
}

std::vector<nlohmann::json> FaultProxy::log() const
{
    std::vector<nlohmann::json> entries;
    std::ifstream stream(m_folder / "log.jsonl");
    std::string line;
    while (std::getline(stream, line))
        if (!line.empty())
            entries.push_back(nlohmann::json::parse(line));
    return entries;
}

int FaultProxy::forwardedCount(const std::string& method, const std::string& match) const
{
    int count = 0;
    for (const auto& entry : log())
        if (entry.at("method") == method && entry.at("target").get<std::string>().find(match) != std::string::npos
            && entry.at("forwarded").get<bool>())
            ++count;
    return count;
}

}
