/*
 * Checks how the Exec line of a desktop entry, a file path and the entry's own fields are turned
 * into a program and an argument list. Each case is a table row, and an empty expectation means
 * that the line must be refused. The result is a list and not a shell line, so the path stays one
 * argument whatever characters it holds.
 */
#include "Platform/DesktopEntryExec.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

using Args = std::vector<std::string>;

struct ExecCase {
    const char* exec;
    std::optional<DesktopEntryCommand> expected;
};

}

TEST(DesktopEntryExec, FieldCodesQuotingAndTheFileAsOneArgument)
{
    // A name with spaces, quotes, a dollar and a semicolon: one argument, never a command.
    const std::string file = "/run/user/1000/kivo-vesk/outputs/a b \"c\" $HOME; rm -rf x.png";
    const DesktopEntryFields fields { "Image Viewer", "viewer-icon", "/usr/share/applications/viewer.desktop" };
    // A file code inside a word is joined to it: --file=%u gives "--file=" plus the path. %i
    // becomes two arguments, "--icon" and the icon name, %% becomes one percent sign, and %d
    // vanishes. "viewer --help" is refused because no code takes the file.
    const ExecCase cases[] = {
        { "viewer %f", DesktopEntryCommand { "viewer", Args { file } } },
        { "viewer %F", DesktopEntryCommand { "viewer", Args { file } } },
        { "viewer --new-window %U", DesktopEntryCommand { "viewer", Args { "--new-window", file } } },
        { "viewer --file=%u", DesktopEntryCommand { "viewer", Args { "--file=" + file } } },
        { "viewer %i --name %c %k %f", DesktopEntryCommand { "viewer",
              Args { "--icon", "viewer-icon", "--name", "Image Viewer", "/usr/share/applications/viewer.desktop", file } } },
        { "\"/opt/My Viewer/bin/viewer\" \"--title=a \\\"b\\\" \\$c\" %f",
            DesktopEntryCommand { "/opt/My Viewer/bin/viewer", Args { "--title=a \"b\" $c", file } } },
        { "viewer --rate=100%% %f", DesktopEntryCommand { "viewer", Args { "--rate=100%", file } } },
        { "viewer %d %f", DesktopEntryCommand { "viewer", Args { file } } },
        { "  viewer   %f  ", DesktopEntryCommand { "viewer", Args { file } } },
        // Quoted field codes stay text.
        { "viewer \"%f\" %f", DesktopEntryCommand { "viewer", Args { "%f", file } } },
        // Nothing to run, no file taken, an open quote, an unknown code.
        { "", std::nullopt },
        { "viewer --help", std::nullopt },
        { "viewer \"%f", std::nullopt },
        { "viewer %z %f", std::nullopt },
        { "viewer %", std::nullopt },
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(expandDesktopEntryExec(c.exec, file, fields), c.expected);
    }
}

TEST(DesktopEntryExec, AnIconCodeWithoutAnIconAddsNothing)
{
    // Without an icon, neither "--icon" nor an empty argument may appear.
    EXPECT_EQ(expandDesktopEntryExec("viewer %i %f", "/x.png"), (DesktopEntryCommand { "viewer", Args { "/x.png" } }));
}
