/*
 * Finds a terminal program and starts it in given folders. The search tries a fixed command name
 * on the PATH, then the user's list, then the installed entries by category, and stops at the
 * first that yields a command. Both entry searches read a desktop file into its keys and turn
 * those into a program with arguments, refusing entries that are hidden or whose program is not
 * there. The resulting command is then started once per folder as a detached process.
 */
#include "KivoActions/Transfer/DesktopTerminal.h"

#include "KivoActions/FileActionError.h"

#include "Platform/DesktopEntryExec.h"
#include "Platform/ProcessLauncher.h"
#include "Platform/RegularFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <optional>

namespace kivo {

namespace {

constexpr std::size_t terminalEntryByteLimit = 256 * 1024;

// The few entry keys that decide whether a terminal can be used and how it is started. A key
// missing from the file leaves its default, and of a repeated key the last one counts.
struct TerminalEntryKeys {
    QString exec;
    QString tryExec;
    QStringList categories;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group of an entry file.
std::optional<TerminalEntryKeys> readTerminalEntry(const QString& file)
{
    std::optional<std::string> bytes = RegularFile::read(QFile::encodeName(file).toStdString(), terminalEntryByteLimit);
    if (!bytes)
        return std::nullopt;
    TerminalEntryKeys keys;
    bool inMainGroup = false;
    for (const QString& rawLine : QString::fromStdString(*bytes).split('\n')) {
        QString line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Further groups, such as desktop actions, have an Exec of their own, which must not
            // replace the main one.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign, so "Exec=term --class=main" keeps "term --class=main"
        // as its value. A line without the sign, or beginning with it, holds no key.
        qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals <= 0)
            continue;
        QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        if (key == "Exec")
            keys.exec = value;
        else if (key == "TryExec")
            keys.tryExec = value;
        else if (key == "Categories")
            keys.categories = value.split(';', Qt::SkipEmptyParts);
        else if (key == "Hidden")
            keys.hidden = value == "true";
    }
    return keys;
}

// The entry's command without any file: the shared Exec reader takes a file
// code, so one is added and its argument dropped again.
std::optional<DesktopTerminal::Command> terminalEntryCommand(const TerminalEntryKeys& keys)
{
    if (keys.hidden || keys.exec.isEmpty())
        return std::nullopt;
    // TryExec may be a name on the PATH or a path to an executable; the entry is refused when
    // neither matches.
    if (!keys.tryExec.isEmpty() && QStandardPaths::findExecutable(keys.tryExec).isEmpty() && !QFileInfo(keys.tryExec).isExecutable())
        return std::nullopt;
    // The file code goes at the very end so that its argument comes out last: "xterm -ls" is
    // expanded as "xterm -ls %f", and dropping the last argument leaves "-ls". The check for no
    // arguments must come first, as pop_back on an empty vector is undefined.
    std::optional<DesktopEntryCommand> expanded = expandDesktopEntryExec((keys.exec + " %f").toStdString(), "");
    if (!expanded || expanded->arguments.empty())
        return std::nullopt;
    expanded->arguments.pop_back();
    QString program = QString::fromStdString(expanded->program);
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable())
        return std::nullopt;
    DesktopTerminal::Command command { program, {} };
    for (const std::string& argument : expanded->arguments)
        command.arguments << QString::fromStdString(argument);
    return command;
}

// Qt lists the user's own data folder before the system ones, so the user's entries are met first.
QStringList terminalApplicationFolders()
{
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + "/applications";
    return folders;
}

std::optional<DesktopTerminal::Command> terminalFromEntryId(const QString& id)
{
    for (const QString& folder : terminalApplicationFolders()) {
        QString file = folder + '/' + id;
        if (!QFileInfo::exists(file))
            continue;
        // The first folder that has the id decides. A hidden or unusable entry there masks one of
        // the same id in a later folder, so the search does not go on.
        if (std::optional<TerminalEntryKeys> keys = readTerminalEntry(file))
            return terminalEntryCommand(*keys);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DesktopTerminal::Command> terminalFromUserList()
{
    for (const QString& config : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        std::optional<std::string> list = RegularFile::read(QFile::encodeName(config + "/xdg-terminals.list").toStdString(), terminalEntryByteLimit);
        if (!list)
            continue;
        for (const QString& rawLine : QString::fromStdString(*list).split('\n')) {
            QString id = rawLine.trimmed();
            // Blank lines, comments and lines starting with a minus name no terminal to try, and
            // an id with a slash could lead out of the applications folders.
            if (id.isEmpty() || id.startsWith('#') || id.startsWith('-') || id.contains('/'))
                continue;
            // Anything after a colon is cut off: "foot.desktop:window" looks up "foot.desktop". An
            // id that yields no command lets the next line have its turn.
            if (auto command = terminalFromEntryId(id.section(':', 0, 0)))
                return command;
        }
    }
    return std::nullopt;
}

std::optional<DesktopTerminal::Command> terminalFromCategory()
{
    for (const QString& folder : terminalApplicationFolders()) {
        // Sorting by name makes the choice the same on each run within a folder; the folder order
        // still comes first.
        QStringList entries = QDir(folder).entryList({ "*.desktop" }, QDir::Files, QDir::Name);
        for (const QString& name : entries) {
            std::optional<TerminalEntryKeys> keys = readTerminalEntry(folder + '/' + name);
            if (!keys || !keys->categories.contains("TerminalEmulator"))
                continue;
            if (auto command = terminalEntryCommand(*keys))
                return command;
        }
    }
    return std::nullopt;
}

}

DesktopTerminal DesktopTerminal::find()
{
    QString alternative = QStandardPaths::findExecutable("x-terminal-emulator");
    if (!alternative.isEmpty())
        return DesktopTerminal({ alternative, {} });
    if (auto command = terminalFromUserList())
        return DesktopTerminal(*command);
    if (auto command = terminalFromCategory())
        return DesktopTerminal(*command);
    throw FileActionError::unavailable("Terminal");
}

std::vector<qint64> DesktopTerminal::open(const std::vector<QUrl>& folders) const
{
    std::vector<qint64> started;
    for (const QUrl& folder : folders) {
        QProcess process;
        process.setProgram(m_command.program);
        process.setArguments(m_command.arguments);
        process.setWorkingDirectory(folder.toLocalFile());
        qint64 pid = 0;
        // A failed start ends the loop with the exception; terminals started for earlier folders
        // are detached and run on.
        if (!process.startDetached(&pid))
            throw ProcessLaunchError(QFileInfo(m_command.program).fileName().toStdString());
        started.push_back(pid);
    }
    return started;
}

}
