/*
 * Checks how a start of the program is turned into a request: tables of arguments go through the
 * parser, and the kind, action and URIs that come out are compared with each row. Image data on
 * standard input and the choice between file name and URL have tests of their own. The last test
 * sets the launch variables in the environment, reads them back as platform data, and follows that
 * data into the variant map made for the single instance.
 */
#include "KivoVeskApp/Shell/VeskShellRequest.h"
#include "KivoVeskApp/Shell/VeskShellVerbs.h"
#include "KivoVeskApp/Shell/VeskSingleInstance.h"
#include "testsupport/ScopedEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kivo;
using Kind = VeskShellRequest::Kind;

namespace {

// One start and what it must become. The action is filled only in rows of Kind::action and the
// URIs only in rows of Kind::open; the others expect both empty, so leftovers in a request are
// caught too.
struct ShellRequestCase {
    QStringList arguments;
    Kind kind;
    QString action;
    QStringList uris;
};

}

// Words are counted strictly: "capture" alone means the area, but a word too many makes the
// request invalid. "open" is an action when alone and a request to open when files follow, while
// "annotate" alone is invalid.
TEST(VeskShellRequest, ReadsVerbsActionsAndFilesOfOneStart)
{
    const QString here = QStringLiteral("/home/u/Pictures");
    const std::vector<ShellRequestCase> cases {
        { {}, Kind::activate, {}, {} },
        { { "capture" }, Kind::action, "capture-area", {} },
        { { "capture", "window" }, Kind::action, "capture-window", {} },
        { { "capture", "scrolling" }, Kind::action, "capture-scrolling", {} },
        { { "capture", "everything" }, Kind::invalid, {}, {} },
        { { "capture", "area", "extra" }, Kind::invalid, {}, {} },
        { { "open" }, Kind::action, "open", {} },
        { { "quit" }, Kind::action, "quit", {} },
        { { "restart" }, Kind::action, "restart", {} },
        { { "restart", "now" }, Kind::invalid, {}, {} },
        { { "record" }, Kind::action, "record", {} },
        { { "stop" }, Kind::action, "stop", {} },
        { { "stop", "now" }, Kind::invalid, {}, {} },
        { { "annotate" }, Kind::invalid, {}, {} },
        { { "--frobnicate" }, Kind::invalid, {}, {} },
        { { "--help" }, Kind::help, {}, {} },
        { { "--version" }, Kind::version, {}, {} },
        // A desktop %U: local files as plain paths (relative ones against the
        // folder of the start), other URLs as they stand.
        { { "shot.png", "/tmp/a b.png" }, Kind::open, {},
            { "file:///home/u/Pictures/shot.png", "file:///tmp/a%20b.png" } },
        { { "open", "../x.jpg" }, Kind::open, {}, { "file:///home/u/x.jpg" } },
        { { "annotate", "file:///tmp/y.png" }, Kind::open, {}, { "file:///tmp/y.png" } },
        { { "kivovesk://handoff?id=1&nonce=2" }, Kind::open, {}, { "kivovesk://handoff?id=1&nonce=2" } },
        // "--" ends the verbs: a file may be named like one.
        { { "--", "quit" }, Kind::open, {}, { "file:///home/u/Pictures/quit" } },
    };
    for (const auto& c : cases) {
        const auto request = VeskShellRequest::parse(c.arguments, here);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.uris, c.uris);
        // Every action the parser gives out must also be one isAction knows, so a verb added to
        // the parser alone fails here.
        if (c.kind == Kind::action) {
            EXPECT_TRUE(VeskShellRequest::isAction(request.action));
        }
    }
}

// The word after --stdin is the name for the data and is required. The type is optional and stays
// empty when not given, even if the name ends in .png. An option other than --type makes the
// request invalid.
TEST(VeskShellRequest, AnnotateTakesAnImageOnStandardInput)
{
    auto request = VeskShellRequest::parse({ "annotate", "--stdin", "clip", "--type", "image/png" }, "/");
    EXPECT_EQ(request.kind, Kind::openData);
    EXPECT_EQ(request.dataName, "clip");
    EXPECT_EQ(request.dataType, "image/png");
    request = VeskShellRequest::parse({ "annotate", "--stdin", "shot.png" }, "/");
    EXPECT_EQ(request.kind, Kind::openData);
    EXPECT_TRUE(request.dataType.isEmpty());
    EXPECT_EQ(VeskShellRequest::parse({ "annotate", "--stdin" }, "/").kind, Kind::invalid);
    EXPECT_EQ(VeskShellRequest::parse({ "annotate", "--stdin", "a", "--kind", "b" }, "/").kind, Kind::invalid);
}

TEST(VeskShellRequest, AnExistingFileWhoseNameLooksLikeAUrlIsAFile)
{
    QTemporaryDir folder;
    // "shot:" reads like a URL scheme, so only the file's presence in the start folder settles it.
    // That is why it is really created here.
    QFile file(folder.filePath("shot:1.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(VeskShellRequest::argumentToUri("shot:1.png", folder.path()),
        QUrl::fromLocalFile(folder.filePath("shot:1.png")).toString(QUrl::FullyEncoded));
    EXPECT_EQ(VeskShellRequest::argumentToUri("https://example.com/a.png", folder.path()), "https://example.com/a.png");
}

// The desktop's launch tokens of a start, as the running app receives them
// (org.freedesktop.Application's platform data); an empty one is none.
TEST(VeskShellVerbs, TheStartsLaunchTokensBecomeItsPlatformData)
{
    using Data = VeskShellVerbs::PlatformData;
    // nullopt leaves the variable unset and "" sets it to nothing. Both must lead to no entry,
    // which the first and last rows check.
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> startupId;
        Data expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, {} },
        { "wayland-token", std::nullopt, { { "activation-token", "wayland-token" } } },
        { std::nullopt, "x11-id_TIME123", { { "desktop-startup-id", "x11-id_TIME123" } } },
        { "both", "ids", { { "activation-token", "both" }, { "desktop-startup-id", "ids" } } },
        { "", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.value_or("(unset)") + " / " + c.startupId.value_or("(unset)"));
        // Made anew for each case, and put sets or unsets both variables each time, so neither the
        // case before nor the session that runs the tests can supply a token.
        test::ScopedEnvironment environment;
        const auto put = [&](const char* name, const std::optional<std::string>& value) {
            if (value)
                environment.set(name, *value);
            else
                environment.unset(name);
        };
        put("XDG_ACTIVATION_TOKEN", c.token);
        put("DESKTOP_STARTUP_ID", c.startupId);
        EXPECT_EQ(VeskShellVerbs::launchPlatformData(), c.expected);
        // Read a second time on purpose of the map: the variables must still give the same data
        // after the first call.
        const QVariantMap map = VeskSingleInstance::platformData(VeskShellVerbs::launchPlatformData());
        // With equal sizes and each expected key found below, the map can hold no further key.
        EXPECT_EQ(map.size(), static_cast<qsizetype>(c.expected.size()));
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(map.value(QString::fromStdString(key)).toString().toStdString(), value);
    }
}
