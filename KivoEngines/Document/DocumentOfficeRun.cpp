#include "KivoEngines/Document/DocumentOfficeRun.h"

#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineToolProcess.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "Platform/PrivateFolder.h"
#include "Platform/RegularFile.h"
#include "Platform/StageFolder.h"
#include "Platform/StaleStaging.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

// LibreOffice first builds a fresh profile, which alone took minutes on a busy
// machine with three conversions at once. KIVO_SOFFICE_SECONDS sets another
// limit (a test of the limit gives it a second).
std::chrono::milliseconds documentOfficeTimeLimit()
{
    if (const char* seconds = std::getenv("KIVO_SOFFICE_SECONDS"); seconds && std::atoi(seconds) > 0)
        return std::chrono::seconds(std::atoi(seconds));
    return std::chrono::minutes(5);
}
// What LibreOffice may write back (HTML grows from a packed document).
constexpr std::int64_t documentOfficeHtmlLimit = 256 << 20;

void documentOfficeRemovePipe(const QString& profile)
{
    const std::filesystem::path pipe = documentOfficePipe(profile);
    struct stat info {};
    if (::lstat(pipe.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
        ::unlink(pipe.c_str());
}

// The profile's address as LibreOffice is given it, encoded: a folder with a
// space in its path, taken as it stands, leaves LibreOffice waiting forever.
QString documentOfficeProfile(const std::filesystem::path& work)
{
    return QUrl::fromLocalFile(QFile::decodeName((work / "profile").c_str())).toString(QUrl::FullyEncoded);
}

// Removes the pipe however the run ends.
struct DocumentOfficePipe {
    QString profile;
    ~DocumentOfficePipe() { documentOfficeRemovePipe(profile); }
};

}

std::filesystem::path documentOfficePipe(const QString& profile)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(profile.utf16()), profile.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Md5);
    std::string name = "OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
    // Each byte in hexadecimal without a leading zero, as LibreOffice spells it.
    for (const char byte : digest)
        name += QByteArray::number(static_cast<unsigned char>(byte), 16).toStdString();
    const char* folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
    return std::filesystem::path(folder) / name;
}

void documentOfficeRemoveAbandonedPipes()
{
    std::filesystem::path area;
    try {
        area = documentOfficeWorkArea();
    } catch (const std::exception&) {
        return; // a private state refused holds no runs
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(area, error))
        if (StaleStaging::isStagingName(EngineWorkFolder::workPrefix, entry.path().filename().string()))
            documentOfficeRemovePipe(documentOfficeProfile(entry.path()));
}

std::filesystem::path documentOfficeWorkArea()
{
    return PrivateFolder::ensure(PrivateFolder::state() / "office");
}

QByteArray documentOfficeToHtml(const std::filesystem::path& office, const std::vector<std::uint8_t>& bytes)
{
    if (office.empty())
        throw std::runtime_error("LibreOffice is not installed");
    documentOfficeRemoveAbandonedPipes();
    const StageFolder work(documentOfficeWorkArea(), EngineWorkFolder::workPrefix);
    const std::filesystem::path input = work.path() / "input.doc";
    const std::filesystem::path temporary = work.path() / "tmp";
    std::filesystem::create_directory(temporary);
    engineWriteFile(input, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const QString profile = documentOfficeProfile(work.path());
    const DocumentOfficePipe pipe { profile };
    runEngineTool({ office,
        { "-env:UserInstallation=" + profile.toStdString(), "--headless", "--norestore",
            "--convert-to", "html", "--outdir", work.path().string(), input.string() },
        work.path(), documentOfficeTimeLimit(), { { "TMPDIR", temporary.string() } } });
    const std::vector<std::uint8_t> html = readRegularFile(work.path() / "input.html", documentOfficeHtmlLimit);
    return QByteArray(reinterpret_cast<const char*>(html.data()), qsizetype(html.size()));
}

}
