/*
 * Carries SIGTERM and SIGINT from the handler into the event loop. The handler writes the signal
 * number as one byte to a process-wide pipe, and a notifier on the read end drains it and emits
 * terminationRequested for each byte.
 */
#include "KivoVeskApp/Shell/VeskTerminationSignals.h"

#include <QtCore/QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kivo {

namespace {

int terminationPipe[2] = { -1, -1 };

extern "C" void terminationSignalHandler(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here; a full pipe drops the repeat.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

}

VeskTerminationSignals::VeskTerminationSignals(QObject* parent)
    : QObject(parent)
{
    // The pipe is made once and reused by a later instance. Without O_NONBLOCK the draining read
    // would block once the pipe is empty.
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(terminationPipe[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = terminationSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

VeskTerminationSignals::~VeskTerminationSignals()
{
    // From here either signal has its default effect again; the pipe stays open.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

}
