/*
 * Derives the install location from two facts, the APPIMAGE variable and the read-only flag of the
 * file system, with an empty variable treated as unset.
 */
#include "KivoPermissions/AppInstallLocation.h"

#include <QtCore/QCoreApplication>

#include <sys/statvfs.h>

#include <cstdlib>

namespace kivo {

AppInstallLocation AppInstallLocations::classify(bool runsFromAppImage, bool volumeIsReadOnly)
{
    // Tested first because an AppImage's own mount is read-only too and would otherwise be
    // reported as readOnlyVolume.
    if (runsFromAppImage)
        return AppInstallLocation::translocated;
    return volumeIsReadOnly ? AppInstallLocation::readOnlyVolume : AppInstallLocation::normal;
}

AppInstallLocation AppInstallLocations::forPath(const std::filesystem::path& path)
{
    struct statvfs volume {};
    const bool readOnly = ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    const char* appImage = std::getenv("APPIMAGE");
    return classify(appImage && *appImage, readOnly);
}

std::filesystem::path AppInstallLocations::applicationPath()
{
    // The image file outlasts this process, while the executable's path inside the mount does not.
    if (const char* appImage = std::getenv("APPIMAGE"); appImage && *appImage)
        return appImage;
    return QCoreApplication::applicationFilePath().toStdString();
}

AppInstallLocation AppInstallLocations::forApplication()
{
    return forPath(QCoreApplication::applicationFilePath().toStdString());
}

}
