/*
 * Passes both paths, in the file system's own encoding, to one kernel call that checks the target
 * and renames in a single step. A separate check beforehand would leave a gap in which the target
 * could appear.
 */
#include "KivoActions/Rename/ExclusiveRename.h"

#include <QtCore/QFile>

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kivo {

void renameExclusively(const QUrl& from, const QUrl& to)
{
    const std::string source = QFile::encodeName(from.toLocalFile()).toStdString();
    const std::string target = QFile::encodeName(to.toLocalFile()).toStdString();
    if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "rename " + source + " to " + target);
}

}
