/*
 * Lists PipeWire's objects with pw-dump, picks out the video output streams of gnome-shell, and
 * destroys them one by one by id through pw-cli.
 */
#include "DesktopShareEnding.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

namespace kivo::test {

std::string endDesktopShares()
{
    QProcess dump;
    dump.start("pw-dump", {});
    if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
        return "pw-dump did not answer";
    int ended = 0;
    for (const QJsonValue& object : QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
        const QJsonObject properties = object["info"]["props"].toObject();
        // Keys an object lacks read as empty strings, so an object without props is skipped here.
        if (object["type"].toString() != "PipeWire:Interface:Node" || properties["media.class"].toString() != "Stream/Output/Video"
            || properties["node.name"].toString() != "gnome-shell")
            continue;
        // The first failure returns at once; streams destroyed before it stay gone.
        if (QProcess::execute("pw-cli", { "destroy", QString::number(object["id"].toInt()) }) != 0)
            return "pw-cli could not end the share's stream " + std::to_string(object["id"].toInt());
        ++ended;
    }
    // Output that is not a JSON array gives no objects, so it also ends here with 0.
    return ended > 0 ? std::string() : "the shell gives out no share";
}

}
