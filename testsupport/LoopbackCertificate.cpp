/*
 * Runs openssl once to write a self-signed certificate and its key into a folder, and throws with
 * the reason when that fails.
 */
#include "testsupport/LoopbackCertificate.h"

#include "testsupport/HelperProcess.h"

#include <stdexcept>

namespace kivo::test {

LoopbackCertificate::LoopbackCertificate(const std::filesystem::path& folder)
    : certificate((folder / "loopback.pem").string())
    , key((folder / "loopback.key").string())
{
    // -nodes leaves the key without a passphrase, so a server can load it with nobody there to
    // type one.
    HelperRun run = runHelperProcess("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", QString::fromStdString(key), "-out", QString::fromStdString(certificate) });
    if (!run.succeeded)
        throw std::runtime_error("openssl could not make the loopback certificate: " + run.error);
}

}
