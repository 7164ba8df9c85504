#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/ImageMetadataStripping.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "Platform/CancelledError.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <cstdlib>

namespace kivo {

namespace {

// However large the picture, exiftool copies it in well under this.
// KIVO_EXIFTOOL_SECONDS sets another limit (a test of the limit gives it a second).
int exiftoolStripTimeLimitMilliseconds()
{
    if (const char* seconds = std::getenv("KIVO_EXIFTOOL_SECONDS"); seconds && std::atoi(seconds) > 0)
        return std::atoi(seconds) * 1000;
    return 120000;
}
constexpr int exiftoolStripPollMilliseconds = 100;

// KIVO_EXIFTOOL names another program, as KIVO_GHOSTSCRIPT does Ghostscript.
QString exiftoolStripProgram()
{
    if (const char* overridden = std::getenv("KIVO_EXIFTOOL"))
        return QString::fromLocal8Bit(overridden);
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    return program;
}

}

bool exiftoolAvailable()
{
    return !exiftoolStripProgram().isEmpty();
}

std::string stripMetadataWithExiftool(const std::string& bytes, const std::string& fileName)
{
    if (!exiftoolAvailable())
        throw MetadataError::removalFailed(fileName, engineString("This image format cannot be written."));
    QProcess process;
    // Everything goes; the orientation and colour profile are copied back from
    // the original ("@"). The picture comes in on standard input and goes out
    // on standard output, so exiftool never opens a file by name; no user
    // configuration file (which may define tags of its own) is loaded.
    process.start(exiftoolStripProgram(), { QStringLiteral("-config"), QString(), QStringLiteral("-m"), QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-all="),
        QStringLiteral("-tagsfromfile"), QStringLiteral("@"), QStringLiteral("-Orientation"), QStringLiteral("-ICC_Profile"),
        QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-") });
    if (!process.waitForStarted())
        throw MetadataError::removalFailed(fileName, engineString("Image metadata could not be removed."));
    process.write(bytes.data(), qint64(bytes.size()));
    process.closeWriteChannel();
    QDeadlineTimer deadline(exiftoolStripTimeLimitMilliseconds());
    while (!process.waitForFinished(exiftoolStripPollMilliseconds)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (CurrentTask::isCancelled() || deadline.hasExpired()) {
            process.kill();
            process.waitForFinished();
            CurrentTask::checkCancellation();
            throw MetadataError::tookTooLong(fileName);
        }
    }
    QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || output.isEmpty()) {
        // exiftool refuses a file it cannot parse: that file is not the picture it claims to be.
        throw MetadataError::unreadable(fileName);
    }
    return output.toStdString();
}

}
