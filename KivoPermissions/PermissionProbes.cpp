/*
 * Finds out the state of each permission by asking the desktop itself: the X server, D-Bus,
 * command-line tools, or files and devices. File, device and X11 checks return their status
 * directly, while the notification and microphone checks and the GNOME switch hand theirs to a
 * callback, which needs a running event loop. A question that could not be put or read ends as
 * unverifiable, or as no value for the GNOME switch, and so stays apart from a real no.
 */
#include "KivoPermissions/PermissionProbes.h"

#include "Platform/AtomicFile.h"
#include "Platform/X11Display.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace kivo {

namespace {

// The value of `key` in `[group]` of a desktop-entry style file.
std::optional<std::string> iniValue(const std::string& text, const std::string& group, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        // Files with Windows line ends would otherwise leave a carriage return in the value and
        // break comparisons such as == "true".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Each header sets the flag anew, so a key of the same name in another group is passed
            // over.
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals);
        // Spaces around the equals sign are dropped: "Hidden = true" gives the name "Hidden" and
        // the value "true". The first match in the group wins.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name == key) {
            std::string value = line.substr(equals + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return std::nullopt;
}

// Returns nothing when the file cannot be opened or read, whereas an empty file gives an empty
// string; callers turn the former into unverifiable.
std::optional<std::string> probeReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return bytes.str();
}

// Quotes an argument of an Exec line by freedesktop.org's desktop-entry rules:
// double quotes, with " ` $ and \\ escaped and % doubled.
std::string desktopExecQuoted(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A single % starts a field code in an Exec line, so "/opt/50%/app" is written as
        // "/opt/50%%/app".
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

}

PermissionStatus ScreenCaptureProbe::status()
{
    const auto display = X11Display::open();
    if (!display)
        return PermissionStatus::unverifiable;
    xcb_connection_t* connection = display->connection();
    // One pixel at the root's corner is enough of a test. A failed request yields a null reply,
    // which becomes unverifiable below.
    const X11Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, display->root(), 0, 0, 1, 1, ~0u), nullptr));
    return image ? PermissionStatus::granted : PermissionStatus::unverifiable;
}

void NotificationProbe::status(
    const QDBusConnection& bus, std::chrono::milliseconds timeout, std::function<void(PermissionStatus)> answer)
{
    // Here the answer arrives before this function returns, so the caller must have its state
    // ready before calling.
    if (!bus.isConnected()) {
        answer(PermissionStatus::unverifiable);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
        QStringLiteral("/org/freedesktop/Notifications"), QString::fromLatin1(service),
        QStringLiteral("GetServerInformation"));
    // The watcher belongs to nobody else and deletes itself once finished. A timeout also finishes
    // it, with an error reply that falls to unverifiable below.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, answer](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            answer(PermissionStatus::granted);
        else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            answer(PermissionStatus::missing);
        else
            answer(PermissionStatus::unverifiable);
    });
}

std::string NotificationProbe::gnomeApplicationPath(const std::string& appID)
{
    // As GNOME's settings name it: lower case, every other character a dash.
    std::string name;
    // "org.Kivo.App_2" becomes "org-kivo-app-2"; digits stay as they are.
    for (const char c : appID)
        name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '-';
    return "/org/gnome/desktop/notifications/application/" + name + "/";
}

// Runs gsettings and reads its printed value. Anything but a clean exit with exactly "true" or
// "false" gives no value, so a caller can tell an unknown switch from one that is off.
void NotificationProbe::gnomeApplicationEnabled(const std::string& appID, std::function<void(std::optional<bool>)> answer)
{
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus exit) {
        process->deleteLater();
        const QByteArray value = process->readAllStandardOutput().trimmed();
        if (exit != QProcess::NormalExit || code != 0)
            answer(std::nullopt);
        else if (value == "true")
            answer(true);
        else if (value == "false")
            answer(false);
        else
            answer(std::nullopt);
    });
    // A process that fails to start never emits finished, so this handler has to answer and clean
    // up. Other errors, such as a crash, are left to the finished handler, which keeps the answer
    // to one call.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(std::nullopt);
    });
    // Started only after both handlers are connected, so an early failure is not lost.
    process->start(QStringLiteral("gsettings"),
        { QStringLiteral("get"),
            QStringLiteral("org.gnome.desktop.notifications.application:")
                + QString::fromStdString(gnomeApplicationPath(appID)),
            QStringLiteral("enable") });
}

std::filesystem::path LoginItemProbe::autostartPath(const std::string& appID)
{
    std::filesystem::path config;
    // A relative or empty XDG_CONFIG_HOME is ignored, as the base directory specification asks,
    // and HOME is used instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"))
        config = std::filesystem::path(home) / ".config";
    return config / "autostart" / (appID + ".desktop");
}

PermissionStatus LoginItemProbe::status(const std::filesystem::path& entry)
{
    std::error_code error;
    // The error code separates an entry that is absent from one whose path could not be examined.
    if (!std::filesystem::exists(entry, error))
        return error ? PermissionStatus::unverifiable : PermissionStatus::missing;
    const auto text = probeReadFile(entry);
    if (!text)
        return PermissionStatus::unverifiable;
    // A key that is absent compares unequal to the text, so an entry with neither key counts as
    // enabled.
    if (iniValue(*text, "Desktop Entry", "Hidden") == "true")
        return PermissionStatus::missing;
    if (iniValue(*text, "Desktop Entry", "X-GNOME-Autostart-enabled") == "false")
        return PermissionStatus::missing;
    return PermissionStatus::granted;
}

// Quoting the program keeps a path with spaces as one argument. The enabled key is written out so
// that status reads the new entry as granted.
std::string LoginItemProbe::entryText(const std::string& appName, const std::filesystem::path& program)
{
    return "[Desktop Entry]\nType=Application\nName=" + appName + "\nExec=" + desktopExecQuoted(program.string())
        + "\nX-GNOME-Autostart-enabled=true\n";
}

void LoginItemProbe::registerEntry(const std::filesystem::path& entry, const std::string& text)
{
    // The autostart folder may not exist yet, and the write needs it; an existing folder is left
    // alone.
    std::filesystem::create_directories(entry.parent_path());
    writeFileAtomically(entry, text);
}

void LoginItemProbe::unregisterEntry(const std::filesystem::path& entry)
{
    // Removing an absent file just returns false, but other failures throw
    // std::filesystem::filesystem_error.
    std::filesystem::remove(entry);
}

bool FullDiskAccessProbe::isSandboxed(const std::filesystem::path& flatpakInfo)
{
    std::error_code error;
    // With the error code, a failed lookup returns false instead of throwing, and so counts as not
    // sandboxed.
    return std::filesystem::exists(flatpakInfo, error);
}

PermissionStatus FullDiskAccessProbe::status(const std::filesystem::path& flatpakInfo)
{
    if (!isSandboxed(flatpakInfo))
        return PermissionStatus::granted;
    const auto text = probeReadFile(flatpakInfo);
    if (!text)
        return PermissionStatus::unverifiable;
    const std::string list = iniValue(*text, "Context", "filesystems").value_or("");
    // Walks the semicolon-separated list and compares whole names, so "xdg-download;home:ro;" is
    // granted by its second entry, while "home/docs" alone does not match. The search for ';' is
    // capped at the list's length, which lets the last name end without one; an empty list yields
    // one empty name and ends as missing.
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        std::string name = list.substr(start, end - start);
        name = name.substr(0, name.find(':')); // "home:ro" reads home all the same
        if (name == "host" || name == "home")
            return PermissionStatus::granted;
        start = end + 1;
    }
    return PermissionStatus::missing;
}

PermissionStatus CameraProbe::status(const std::filesystem::path& deviceFolder)
{
    std::error_code error;
    bool found = false;
    // A folder that cannot be opened gives an empty loop rather than an exception, and so ends as
    // unverifiable.
    for (const auto& entry : std::filesystem::directory_iterator(deviceFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0)
            continue;
        found = true;
        // One usable device settles it, even if others are closed to this user.
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return PermissionStatus::granted;
    }
    // Devices that exist but refuse access mean denied; no device at all leaves nothing to judge.
    return found ? PermissionStatus::denied : PermissionStatus::unverifiable;
}

// Kept apart from running pactl, so the reading of its output depends on nothing but the two
// arguments.
PermissionStatus MicrophoneProbe::statusFromSourceList(bool pactlSucceeded, const std::string& output)
{
    if (!pactlSucceeded)
        return PermissionStatus::unverifiable;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<index>\t<name>\t<driver>\t<format>\t<state>": monitors of outputs are not microphones.
        std::istringstream fields(line);
        std::string index, name;
        // The name is the second tab-separated field. "alsa_output.pci.monitor" is skipped and
        // "alsa_input.pci" grants; a line with no tab, or with an empty name, counts as no source.
        if (std::getline(fields, index, '\t') && std::getline(fields, name, '\t') && !name.empty()
            && name.find(".monitor") == std::string::npos)
            return PermissionStatus::granted;
    }
    return PermissionStatus::missing;
}

// Answers later, once pactl has ended, and passes its whole output to statusFromSourceList. A
// crash or a non-zero exit code counts as failure whatever was printed.
void MicrophoneProbe::status(std::function<void(PermissionStatus)> answer)
{
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus exit) {
        process->deleteLater();
        answer(statusFromSourceList(exit == QProcess::NormalExit && code == 0, process->readAllStandardOutput().toStdString()));
    });
    // Covers a machine without pactl, where finished never comes. Other errors are ignored here
    // because finished still follows them, and the answer must be given only once.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(PermissionStatus::unverifiable);
    });
    process->start(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") });
}

}
