#pragma once

// An engine run as the wheel's jobs run it: by the job runner, one request
// per item unless the engine combines them, over real files.

#include "KivoCore/Jobs/JobRunner.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <filesystem>
#include <vector>

namespace kivo::test {

inline FileItem fileItemAt(const std::filesystem::path& path)
{
    return FileItem(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

inline std::filesystem::path pathOf(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// The job runner over `files`, outputs into `folder`; progress collected.
struct EngineJob {
    JobResult result;
    std::vector<double> progress;
};

inline EngineJob runEngineJob(FileOperation& operation, const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder)
{
    JobRunner runner { OutputLocationResolver([] { return std::vector<QUrl> {}; }, QUrl::fromLocalFile(QDir::tempPath()),
        [] { return KivoPreferences::SaveLocation::besideOriginal; }, [](const QUrl&) { return std::optional<QUrl>(); }) };
    std::vector<FileItem> items;
    for (const auto& file : files)
        items.push_back(fileItemAt(file));
    EngineJob job;
    job.result = runner.run(operation, items, QUrl::fromLocalFile(QString::fromStdString(folder.string())), {},
        [&](double fraction) { job.progress.push_back(fraction); });
    return job;
}

}
