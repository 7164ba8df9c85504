#pragma once

#include "KivoActions/Upload/FilebinClient.h"
#include "KivoActions/Upload/FilebinSnapshot.h"

#include "Platform/CancellationToken.h"

#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// Uploads a list of files into one new Filebin bin and keeps an account of
// the run: names made unique within the bin, at most three uploads at once,
// rate limits, server errors and network failures retried after the given
// waits, and a snapshot published after every change (progress alone at most
// every 0.1 s). One row's cancel or retry, closing, and locking or deleting
// the bin afterwards. Thread-safe; every operation runs alone on the session.
class FilebinSession {
public:
    // Turns a source into the file to send: the source itself, or a file
    // alone in a folder of its own, which the session removes whole when done
    // with the row. May throw; should stop when the token is cancelled.
    using Prepare = std::function<QUrl(const QUrl& source, const CancellationToken& cancellation)>;
    // Replaces the plain upload: the prepared file, the bin, the row's name,
    // its workflow id and its id's text, and a progress callback of bytes sent.
    using Transfer = std::function<FilebinReceipt(const QUrl& prepared, const std::string& bin, const std::string& name,
        const QUuid& workflowID, const std::string& rowID, const ByteProgress& progress, const CancellationToken& cancellation)>;

    // Draws the bin's id (throws FilebinError::randomGeneration when it
    // cannot); sends nothing until run().
    FilebinSession(const std::vector<QUrl>& sources, FilebinClient client, std::vector<std::chrono::milliseconds> retryDelays,
        Prepare prepare, Transfer transfer = {});
    // Closes the session: cancels what runs and waits for it to end.
    ~FilebinSession();
    FilebinSession(const FilebinSession&) = delete;
    FilebinSession& operator=(const FilebinSession&) = delete;

    FilebinSnapshot snapshot() const;
    // The newest snapshot not taken yet (older unread ones are dropped); the
    // first is the snapshot at creation.
    std::optional<FilebinSnapshot> takeUpdate();
    // The same, waiting up to `patience` for one.
    std::optional<FilebinSnapshot> waitForUpdate(std::chrono::milliseconds patience);

    // Starts the uploads and waits until no row is queued or uploading and no
    // upload runs; at once when nothing is queued or uploading.
    FilebinSnapshot run();
    void cancel(const QUuid& id);
    void cancelAll();
    // Starts nothing more, cancels everything and waits for the running uploads to end.
    void close();
    // A failed or cancelled row goes back in the queue.
    void retry(const QUuid& id);
    // Lock or delete the bin once nothing is queued, uploading or running;
    // otherwise FilebinError::http(405). Throws the client's errors.
    void lock();
    void remove();

    // Whether a failed upload is tried again: rate limits, server errors but
    // a full store, and network failures but a cancellation.
    static bool isRetryable(const std::exception& error);

    // What the session and its upload threads share (opaque outside the session).
    struct State;

private:
    std::shared_ptr<State> m_state;
};

}
