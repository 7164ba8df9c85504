#include "LoopbackPeers.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PythonInterpreter.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <fstream>

namespace kivo::test {

// The failure is not fatal, so the output is returned even after a failed run and may be empty or
// cut short.
std::string runHelper(const QString& program, const QStringList& arguments)
{
    HelperRun run = runHelperProcess(program, arguments);
    if (!run.succeeded)
        ADD_FAILURE() << program.toStdString() << " failed: " << run.error;
    return run.output;
}

std::string helperScript(const char* name)
{
    // The path starts at the source tree, so the tests do not depend on the working directory.
    return std::string(KIVO_SOURCE_DIR) + "/KivoActions/tests/" + name;
}

MotoServer::MotoServer()
    : m_certificate(std::make_unique<LoopbackCertificate>(m_folder))
{
    auto environment = QProcessEnvironment::systemEnvironment();
    // The number has to match the requests that create the user and key. If the setup step gains
    // or loses one, this must change with it.
    environment.insert("INITIAL_NO_AUTH_ACTION_COUNT", "4");
    m_process = std::make_unique<MotoProcess>(*m_certificate, environment);
    if (!m_process->isListening()) {
        ADD_FAILURE() << "moto did not start: " << m_process->failure();
        return;
    }
    // Parsing is told not to throw here, so a helper that failed and printed nothing gives a
    // discarded value, which the next check turns into a readable failure.
    auto keys = nlohmann::json::parse(runHelper(pythonInterpreter(),
                                          { QString::fromStdString(helperScript("s3_peer.py")), "setup",
                                              QString::fromStdString(endpoint()), QString::fromStdString(certificateFile()), bucket }),
        nullptr, false);
    if (keys.is_discarded() || !keys.contains("accessKeyID")) {
        ADD_FAILURE() << "the moto user and bucket could not be made";
        return;
    }
    m_accessKeyID = keys.at("accessKeyID");
    m_secretAccessKey = keys.at("secretAccessKey");
    // Set last, so each early return above leaves the server marked as not ready.
    m_ready = true;
}

FilebinServer::FilebinServer()
    : m_certificate(std::make_unique<LoopbackCertificate>(m_folder))
    , m_port(freeLoopbackPort())
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Nothing reads the script's standard output, so it is discarded; its errors still reach the
    // test log.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(pythonInterpreter(), { QString::fromStdString(helperScript("filebin_server.py")), QString::number(m_port),
                                   QString::fromStdString(m_certificate->certificate), QString::fromStdString(m_certificate->key) });
    m_listening = waitUntilListening(m_port, m_process);
    if (!m_listening)
        ADD_FAILURE() << "the filebin stand-in did not start: " << whyNotListening(m_process);
}

namespace {

// The peer's certificate is named as the authority, so certificate checks stay switched on and
// still accept it.
CurlTransport::Options loopbackPeerTrusting(const std::string& certificateFile)
{
    CurlTransport::Options options;
    options.certificateAuthorityFile = certificateFile;
    return options;
}

}

void FilebinServer::setMode(const nlohmann::json& mode) const
{
    CurlTransport transport(loopbackPeerTrusting(certificateFile()));
    const std::string body = mode.dump();
    HttpRequest request { "POST", base() + "/__mode", { { "Content-Type", "application/json" } }, 10 };
    auto response = transport.perform(request, HttpBody::fromBytes(body), {}, {});
    if (response.status != 200)
        ADD_FAILURE() << "the filebin stand-in refused the mode: " << response.status;
}

// Only the base address and the trusted certificate differ from the defaults, so tests run the
// client's ordinary code.
FilebinClient FilebinServer::client() const
{
    FilebinClient client(std::make_shared<CurlTransport>(loopbackPeerTrusting(certificateFile())));
    client.base = base();
    return client;
}

nlohmann::json FilebinServer::remembered(const std::string& path) const
{
    CurlTransport transport(loopbackPeerTrusting(certificateFile()));
    HttpRequest request { "GET", base() + path, {}, 10 };
    auto response = transport.perform(request, HttpBody::none(), {}, {});
    // Only a 404 becomes null. A body under any other status is parsed, and throws if it is not
    // JSON.
    return response.status == 404 ? nlohmann::json() : nlohmann::json::parse(response.body);
}

std::size_t FilebinServer::uploadCount() const
{
    std::size_t count = 0;
    // A null answer iterates as empty and counts as zero. Each entry must have a "method" key,
    // because a const JSON object cannot add a missing one.
    for (const auto& seen : remembered("/__requests"))
        count += seen["method"] == "POST" ? 1 : 0;
    return count;
}

FilebinServer::~FilebinServer()
{
    m_process.terminate();
    // Asks first, kills after 5 seconds, and waits once more so that the process is gone before
    // its QProcess is destroyed.
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

nlohmann::json MotoServer::get(const std::string& key) const
{
    // Unlike in the constructor, parsing throws here: after a failed helper run the empty output
    // ends the test with an exception. The same goes for keys() and incompleteUploads().
    return nlohmann::json::parse(runHelper(pythonInterpreter(),
        { QString::fromStdString(helperScript("s3_peer.py")), "get", QString::fromStdString(endpoint()),
            QString::fromStdString(certificateFile()), QString::fromStdString(m_accessKeyID),
            QString::fromStdString(m_secretAccessKey), bucket, QString::fromStdString(key) }));
}

void MotoServer::put(const std::string& key, const std::string& text) const
{
    // The answer is ignored; a failed upload shows up only as the test failure added by runHelper.
    runHelper(pythonInterpreter(),
        { QString::fromStdString(helperScript("s3_peer.py")), "put", QString::fromStdString(endpoint()),
            QString::fromStdString(certificateFile()), QString::fromStdString(m_accessKeyID),
            QString::fromStdString(m_secretAccessKey), bucket, QString::fromStdString(key), QString::fromStdString(text) });
}

std::vector<std::string> MotoServer::keys() const
{
    return nlohmann::json::parse(runHelper(pythonInterpreter(),
                                     { QString::fromStdString(helperScript("s3_peer.py")), "keys",
                                         QString::fromStdString(endpoint()), QString::fromStdString(certificateFile()),
                                         QString::fromStdString(m_accessKeyID), QString::fromStdString(m_secretAccessKey), bucket }))
        .at("keys")
        .get<std::vector<std::string>>();
}

int MotoServer::incompleteUploads() const
{
    return nlohmann::json::parse(runHelper(pythonInterpreter(),
                                     { QString::fromStdString(helperScript("s3_peer.py")), "uploads",
                                         QString::fromStdString(endpoint()), QString::fromStdString(certificateFile()),
                                         QString::fromStdString(m_accessKeyID), QString::fromStdString(m_secretAccessKey), bucket }))
        .at("count");
}

FaultProxy::FaultProxy(const MotoServer& upstream)
{
    // Writes an empty rule list before the start, so the file named on the command line already
    // exists when the proxy runs.
    setRules(nlohmann::json::array());
    // Standard output stays a pipe here, unlike in FilebinServer, because the port is read from
    // it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(pythonInterpreter(),
        { QString::fromStdString(helperScript("fault_proxy.py")), QString::fromStdString(upstream.certificateFile()),
            QString::fromStdString(upstream.keyFile()), QString::fromStdString(upstream.certificateFile()),
            QString::number(upstream.port()), QString::fromStdString((m_folder / "rules.json").string()),
            QString::fromStdString((m_folder / "log.jsonl").string()) });
    // The proxy prints its port once it listens.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning)
        m_process.waitForReadyRead(30'000);
    // If the proxy exits before printing, the line is empty and toInt() gives 0, which marks the
    // failed start.
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port == 0)
        ADD_FAILURE() << "fault proxy did not start: " << whyNotListening(m_process);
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
    // Writes exactly the array it is given and merges nothing from earlier calls, so pass the full
    // list each time.
    m_folder.write("rules.json", rules.dump());
}

std::vector<nlohmann::json> FaultProxy::log() const
{
    std::vector<nlohmann::json> entries;
    // The file is read afresh on each call. If it does not exist yet, the loop ends at once and
    // the result is empty.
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
    // The match is a plain substring of the target, so an empty one fits every target. If a PUT is
    // held back once and then forwarded on a second try, the log has two entries but the count is
    // 1.
    for (const auto& entry : log())
        if (entry.at("method") == method && entry.at("target").get<std::string>().find(match) != std::string::npos
            && entry.at("forwarded").get<bool>())
            ++count;
    return count;
}

}
