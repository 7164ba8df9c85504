/*
 * Shares files by starting a desktop application on them. The start function turns the items into
 * local paths, asks for the targets that fit them, lets a chooser pick one by index and starts
 * each of its commands, then returns the message that names it. The chooser is passed in; the one
 * made here shows a popup menu whose entries carry their index as data.
 */
#include "KivoVeskApp/Operations/VeskFileShare.h"

#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/ProcessLauncher.h"

#include <QtCore/QFile>
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtWidgets/QMenu>

namespace kivo {

namespace {

const Logger& fileShareLog()
{
    static const Logger logger("KivoVesk", "FileShare");
    return logger;
}

}

ShareOptions VeskFileShare::defaultOptions()
{
    return { 86400, 1, false, false };
}

std::string VeskFileShare::message(const QString& targetTitle)
{
    std::string text = localized("KivoVeskApp", "Shared with %@");
    // A translation must keep the %@ mark: without it find gives npos and replace throws
    // std::out_of_range.
    text.replace(text.find("%@"), 2, targetTitle.toStdString());
    return text;
}

ShareAction::Start VeskFileShare::start(ProcessLauncher& launcher, Targets targets, Choose choose)
{
    // The launcher is held by reference and must outlive the returned function; the two callbacks
    // are moved into it.
    return [&launcher, targets = std::move(targets), choose = std::move(choose)](const std::vector<FileItem>& items, const ShareOptions&) {
        std::vector<std::filesystem::path> files;
        for (const FileItem& item : items)
            files.push_back(QFile::encodeName(item.url.toLocalFile()).toStdString());
        const std::vector<VeskFilesShareTarget> offered = targets(files);
        const std::optional<std::size_t> chosen = choose(offered);
        if (!chosen || *chosen >= offered.size())
            throw CancelledError();
        const VeskFilesShareTarget& target = offered[*chosen];
        const std::string title = target.title.toStdString();
        // The callback copies the title, so it does not depend on the offered list, which ends
        // with this call. An unsuccessful end is only logged and does not change the returned
        // message.
        for (const DesktopEntryCommand& launch : target.launches)
            launcher.start(title, launch.program, launch.arguments, [title](const ProcessEnd& end) {
                if (!end.succeeded())
                    fileShareLog().error(title + " ended with status " + std::to_string(end.status));
            });
        return message(target.title);
    };
}

VeskFileShare::Choose VeskFileShare::menuAtPointer()
{
    return [](const std::vector<VeskFilesShareTarget>& targets) -> std::optional<std::size_t> {
        QMenu menu;
        menu.setAccessibleName(QString::fromStdString(localized("KivoVeskApp", "Share")));
        for (std::size_t index = 0; index < targets.size(); ++index) {
            QString title = targets[index].title;
            // A menu reads a single & as a mnemonic mark, so "R&D" goes in as "R&&D". The doubling
            // works on a copy and leaves the target's title alone.
            QAction* action = menu.addAction(QIcon::fromTheme(targets[index].iconName), title.replace('&', "&&"));
            action->setData(qulonglong(index));
            // "Email..." stands apart from the applications.
            if (index == 0)
                menu.addSeparator();
        }
        QAction* picked = menu.exec(QCursor::pos());
        if (!picked)
            return std::nullopt;
        return std::size_t(picked->data().toULongLong());
    };
}

}
