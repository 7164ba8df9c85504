/*
 * Turns command-line arguments into one VeskShellRequest. parse() tries its readings in a fixed
 * order: help and version, the action verbs of VeskShellVerbs, annotate --stdin, then open,
 * annotate or "--" with files, and last bare files or URLs. The first reading that fits returns,
 * and a misused one returns Kind::invalid with the problem's text instead of falling through to
 * the next. Files leave as absolute URLs made by argumentToUri(), so a process with another
 * working folder can still find them.
 */
#include "KivoVeskApp/Shell/VeskShellRequest.h"

#include "KivoVeskApp/Shell/VeskShellVerbs.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace kivo {

const QStringList& VeskShellRequest::actionNames()
{
    static const QStringList names { "capture-area", "capture-window", "capture-fullscreen", "capture-scrolling", "open",
        "quit", "restart", "check-updates", "settings", "record", "stop" };
    return names;
}

bool VeskShellRequest::isAction(const QString& name)
{
    return actionNames().contains(name);
}

QString VeskShellRequest::argumentToUri(const QString& argument, const QString& workingFolder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    const QString absolute = QDir(workingFolder).absoluteFilePath(argument);
    // A one-letter "scheme" is never one here, and a file that exists wins over
    // a reading of its name as a URL.
    if (scheme.match(argument).hasMatch() && !QFileInfo::exists(absolute))
        return argument;
    // With the working folder /home/u, `../a b.png` is cleaned to /home/a b.png and leaves as a
    // file URL ending in /home/a%20b.png.
    return QUrl::fromLocalFile(QDir::cleanPath(absolute)).toString(QUrl::FullyEncoded);
}

VeskShellRequest VeskShellRequest::parse(const QStringList& arguments, const QString& workingFolder)
{
    VeskShellRequest request;
    if (arguments.isEmpty())
        return request;
    QStringList rest = arguments;
    const QString first = rest.first();
    auto invalid = [&request](const QString& problem) {
        request.kind = Kind::invalid;
        request.problem = problem;
        return request;
    };
    if (first == "--help" || first == "-h") {
        request.kind = Kind::help;
        return request;
    }
    if (first == "--version") {
        request.kind = Kind::version;
        return request;
    }
    std::vector<std::string> plain;
    for (const QString& argument : rest)
        plain.push_back(argument.toStdString());
    // Comes before the file readings, so the bare word `quit` is the action even if a file has
    // that name; `-- quit` or `./quit` opens the file, as neither starts with an action verb.
    if (const auto verb = VeskShellVerbs::parse(plain)) {
        if (!verb->problem.empty())
            return invalid(QString::fromStdString(verb->problem));
        request.kind = Kind::action;
        request.action = QString::fromStdString(verb->action);
        return request;
    }
    // Three words mean a name alone, five a name and a type: `annotate --stdin a.png --type
    // image/png` fills both dataName and dataType. Any other count, or another word in fourth
    // place, is invalid.
    if (first == "annotate" && rest.size() > 1 && rest.at(1) == "--stdin") {
        // annotate --stdin NAME [--type MIME]
        if (rest.size() != 3 && !(rest.size() == 5 && rest.at(3) == "--type"))
            return invalid(QStringLiteral("annotate --stdin takes a name and, optionally, --type MIME"));
        request.kind = Kind::openData;
        request.dataName = rest.at(2);
        if (rest.size() == 5)
            request.dataType = rest.at(4);
        return request;
    }
    const bool verb = first == "open" || first == "annotate" || first == "--";
    if (verb)
        rest.removeFirst();
    // A verb without files: `annotate` is an error, `open` becomes the action of the same name,
    // and `--` alone leaves the default kind, activate.
    if (rest.isEmpty()) {
        if (first == "annotate")
            return invalid(QStringLiteral("annotate needs at least one image file"));
        if (first == "open") {
            request.kind = Kind::action;
            request.action = QStringLiteral("open");
        }
        return request;
    }
    // A leading dash is refused only where no verb came before, so `-- -a.png` opens a file whose
    // name starts with one.
    if (!verb && rest.first().startsWith('-'))
        return invalid(QStringLiteral("unknown option ") + rest.first());
    request.kind = Kind::open;
    for (const QString& argument : rest)
        request.uris << argumentToUri(argument, workingFolder);
    return request;
}

QString VeskShellRequest::usage()
{
    return QStringLiteral(
        "Usage: kivo-vesk [FILE|URL...]\n"
        "       kivo-vesk capture [area|window|fullscreen|scrolling]\n"
        "       kivo-vesk open [FILE...]      (no file: the open panel)\n"
        "       kivo-vesk annotate FILE...\n"
        "       kivo-vesk annotate --stdin NAME [--type MIME]   (the image's bytes on standard input)\n"
        "       kivo-vesk settings\n"
        "       kivo-vesk record              (Record Screen: choose what to record)\n"
        "       kivo-vesk stop                (stops the recording under way)\n"
        "       kivo-vesk quit\n"
        "       kivo-vesk restart             (quits as Quit does, then starts the installed program anew)\n"
        "       kivo-vesk --version\n"
        "Starts the tray app, or hands the request to the one already running.\n");
}

}
