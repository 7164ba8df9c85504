/*
 * Turns a file system path into a local-file QUrl for tests.
 */
#pragma once

#include <QtCore/QUrl>

#include <filesystem>

namespace kivo::test {

inline QUrl pathUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

}
