#pragma once

#include <QtCore/QUrl>

#include <filesystem>

namespace kivo::test {

inline QUrl fileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

}
