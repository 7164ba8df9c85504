/*
 * Checks the desktop entry in the source tree from two sides. One test hands the file to the
 * external validator; the other reads it with a small parser and feeds each action's command line
 * to VeskShellRequest and VeskShellVerbs. An action renamed in the entry but not in the code, or
 * the reverse, therefore fails here.
 */
#include "KivoVeskApp/Shell/VeskShellRequest.h"
#include "KivoVeskApp/Shell/VeskShellVerbs.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

const QString desktopEntryFile = QStringLiteral(KIVO_SOURCE_DIR "/KivoVeskApp/Shell/desktop/dev.kivo.KivoVesk.desktop");

// Remembers the last group header while walking the lines, so the Exec of one group is not taken
// for another's. For "[Desktop Entry]", 15 characters long, mid(1, 13) drops the brackets.
// Matching the key together with "=" keeps a localized key such as Name[vi] from answering for
// Name. An absent group or key gives an empty string.
QString desktopEntryValue(const QString& group, const QString& key)
{
    QFile file(desktopEntryFile);
    file.open(QIODevice::ReadOnly);
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('['))
            current = line.mid(1, line.size() - 2);
        else if (current == group && line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return {};
}

}

TEST(VeskDesktopEntry, IsValidForTheDesktop)
{
    const bool available = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    SKIP_OR_FAIL_WITHOUT_PEER(available, "desktop-file-validate");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", { desktopEntryFile });
    ASSERT_TRUE(validate.waitForFinished(30'000));
    // The streamed readAll runs only when this check fails, so after a success the output is still
    // unread for the next check.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    // The validator says nothing at all about a clean entry.
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty());
}

TEST(VeskDesktopEntry, ItsActionsAndTypesAreTheOnesTheProgramAnswers)
{
    // A list value that ends in ";" would otherwise yield an empty last entry.
    const QStringList actions = desktopEntryValue("Desktop Entry", "Actions").split(';', Qt::SkipEmptyParts);
    EXPECT_EQ(actions, QStringList({ "capture-area", "capture-window", "capture-fullscreen", "capture-scrolling", "record", "open", "settings" }));
    for (const QString& action : actions) {
        SCOPED_TRACE(action.toStdString());
        EXPECT_TRUE(VeskShellRequest::isAction(action));
        // Each action's command line asks for that very action: the full
        // program's verbs, or the sender's where it takes the verb (it hands
        // on only what it reads itself).
        QStringList arguments = desktopEntryValue("Desktop Action " + action, "Exec").split(' ');
        // The parsers below get the arguments without the program name. Without an Exec key the
        // split still gives one empty string, so takeFirst is valid and the ASSERT reports the
        // problem.
        const QString program = arguments.takeFirst();
        ASSERT_TRUE(program == "kivo-vesk" || program == "kivo-vesk-send") << program.toStdString();
        const auto request = VeskShellRequest::parse(arguments, "/");
        EXPECT_EQ(request.kind, VeskShellRequest::Kind::action);
        EXPECT_EQ(request.action, action);
        std::vector<std::string> plain;
        for (const QString& argument : arguments)
            plain.push_back(argument.toStdString());
        // Tried for both programs: a sender line must parse here, while a full program line may
        // parse too unless it is a capture action.
        const auto verb = VeskShellVerbs::parse(plain);
        if (program == "kivo-vesk-send") {
            ASSERT_TRUE(verb) << "the sender does not take this verb";
            EXPECT_EQ(verb->action, action.toStdString());
            EXPECT_TRUE(verb->problem.empty());
        } else {
            // The capture actions go through the sender, which skips the full program's start.
            EXPECT_FALSE(verb && action.startsWith("capture-")) << "a capture action that the full program starts";
        }
    }
    const QStringList types = desktopEntryValue("Desktop Entry", "MimeType").split(';', Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains("x-scheme-handler/kivovesk"));
    EXPECT_TRUE(types.contains("image/png"));
    EXPECT_TRUE(types.contains("image/jpeg"));
    // Videos open in a review window from the file manager too.
    for (const char* video : { "video/mp4", "video/quicktime", "video/webm", "video/x-matroska" })
        EXPECT_TRUE(types.contains(video)) << video;
    EXPECT_EQ(desktopEntryValue("Desktop Entry", "Exec"), "kivo-vesk %U");
}
