#pragma once

#include "KivoActions/Upload/HttpTransport.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// HTTP over libcurl. TLS peers are always verified; redirects are never
// followed; no cookie engine, no cache, and only the caller's headers go out
// (curl's own Accept and Expect are suppressed). Connections are kept alive
// between requests through a small pool of handles.
class CurlTransport final : public HttpTransport {
public:
    struct Options {
        // Extra trust anchors in PEM, added for a private service (tests use a
        // loopback server with a certificate of their own); verification stays on.
        std::string certificateAuthorityFile;
        // Caps every request's idle timeout; tests use it to meet a stalled server sooner.
        std::optional<double> timeoutCapSeconds;
        // How often progress is handed to the caller at most.
        double progressIntervalSeconds = 0.1;
    };

    CurlTransport();
    explicit CurlTransport(Options options);
    ~CurlTransport() override;

    HttpResponse perform(const HttpRequest& request, const HttpBody& body, const ByteProgress& progress,
        const CancellationToken& cancellation) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
