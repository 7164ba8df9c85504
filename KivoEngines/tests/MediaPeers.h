#pragma once

// Fixtures made by the real ffmpeg and what ffprobe reads back from our outputs.

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace kivo::test {

inline bool mediaPeersAvailable()
{
    return programIsAvailable(QStringLiteral("ffmpeg")) && programIsAvailable(QStringLiteral("ffprobe"));
}

// Runs ffmpeg quietly with the arguments; fails the calling test when it fails.
inline ::testing::AssertionResult makeMediaFixture(const QStringList& arguments)
{
    QStringList all { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y") };
    all += arguments;
    const HelperRun run = runHelperProcess(QStringLiteral("ffmpeg"), all);
    if (run.succeeded)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ffmpeg " << all.join(' ').toStdString() << ": " << run.error;
}

inline QString mediaPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// ffprobe's reading of a file's streams and format, as JSON (null when it cannot read it).
inline nlohmann::json probeWithFFprobe(const std::filesystem::path& file)
{
    const HelperRun run = runHelperProcess(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_streams"),
            QStringLiteral("-show_format"), mediaPath(file) });
    if (!run.succeeded)
        return nullptr;
    return nlohmann::json::parse(run.output, nullptr, false);
}

// The codec names of the streams of one type ("video", "audio", "subtitle"), in file order.
inline std::vector<std::string> probedCodecs(const nlohmann::json& probe, const std::string& type)
{
    std::vector<std::string> codecs;
    for (const auto& stream : probe.value("streams", nlohmann::json::array()))
        if (stream.value("codec_type", "") == type)
            codecs.push_back(stream.value("codec_name", ""));
    return codecs;
}

inline const nlohmann::json& probedStream(const nlohmann::json& probe, const std::string& type, int which = 0)
{
    static const nlohmann::json none = nlohmann::json::object();
    if (!probe.contains("streams"))
        return none;
    int seen = 0;
    for (const auto& stream : probe.at("streams"))
        if (stream.value("codec_type", "") == type && seen++ == which)
            return stream;
    return none;
}

inline double probedDuration(const nlohmann::json& probe)
{
    return std::stod(probe.at("format").value("duration", "0"));
}

// The container's major brand: "isom" for MPEG-4 as FFmpeg writes it, "qt  " for a QuickTime movie.
inline std::string probedBrand(const nlohmann::json& probe)
{
    return probe.at("format").value("tags", nlohmann::json::object()).value("major_brand", "");
}

// The turn ffprobe reads from a picture stream's display matrix (0 without one).
inline int probedRotation(const nlohmann::json& stream)
{
    for (const auto& side : stream.value("side_data_list", nlohmann::json::array()))
        if (side.contains("rotation"))
            return side.at("rotation").get<int>();
    return 0;
}

}
