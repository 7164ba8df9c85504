#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <vector>

namespace kivo {

// The desktop's terminal: `x-terminal-emulator` when the system names one,
// else the first terminal the user's xdg-terminals.list names, else the first
// installed desktop entry of the TerminalEmulator category (by file name).
class DesktopTerminal {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    // Throws FileActionError::unavailable("Terminal") when there is none.
    static DesktopTerminal find();
    explicit DesktopTerminal(Command command) : m_command(std::move(command)) { }

    // Starts one terminal per folder with that folder as its working
    // directory, by argument list; the terminals run on by themselves. Answers
    // their process ids. Throws ProcessLaunchError when one cannot start.
    std::vector<qint64> open(const std::vector<QUrl>& folders) const;
    const Command& command() const { return m_command; }

private:
    Command m_command;
};

}
