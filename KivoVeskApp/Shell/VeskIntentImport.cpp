/*
 * Turns handed-over files into local image paths and passes them to the opener one at a time, in
 * list order. Each file is either opened where it lies or first written into a staging folder that
 * lives only as long as the call. MIME types, looked up by name and never by content, decide
 * between the two and also settle the staged file's extension.
 */
#include "KivoVeskApp/Shell/VeskIntentImport.h"

#include "KivoVeskApp/Shell/VeskOpenError.h"
#include "Platform/AtomicFile.h"
#include "Platform/CancelledError.h"
#include "Platform/PrivateFolder.h"

#include <QtCore/QMimeDatabase>
#include <QtCore/QUuid>

namespace kivo::VeskIntentImport {

namespace {

QMimeType intentTypeOfName(const std::string& name)
{
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QString::fromStdString(name));
    return types.isEmpty() ? QMimeType() : types.first();
}

// Invalid both when nothing is declared and when the database does not know the declared name;
// callers look at declaredType to tell the two apart.
QMimeType intentDeclaredType(const VeskIntentFile& file)
{
    static const QMimeDatabase database;
    return file.declaredType ? database.mimeTypeForName(QString::fromStdString(*file.declaredType)) : QMimeType();
}

bool intentIsImage(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    // A type named outside image/ still counts when it descends from one.
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

// A file on disk may open where it is when nothing is declared, or when its
// extension's type is (or inherits) the declared one.
bool intentUsableDirectly(const VeskIntentFile& file)
{
    if (!file.file)
        return false;
    if (!file.declaredType)
        return true;
    const QMimeType declared = intentDeclaredType(file);
    const QMimeType own = intentTypeOfName(file.file->filename().string());
    return declared.isValid() && own.isValid() && own.inherits(declared.name());
}

}

// "out/shot.txt" declared as image/png becomes "shot.png": the folder part goes first, then the
// extension, since .txt gives another type.
std::string stagedName(const VeskIntentFile& file)
{
    const std::string name = std::filesystem::path(file.name).filename().string();
    if (name.empty() || name == "." || name == "..")
        throw VeskOpenError::corruptFile();
    const QMimeType declared = intentDeclaredType(file);
    if (!declared.isValid() || declared.preferredSuffix().isEmpty())
        return name;
    const QMimeType own = intentTypeOfName(name);
    if (own.isValid() && own.name() == declared.name())
        return name;
    // The last component can pass the check above and still leave a bad stem: "..." has the stem
    // "..".
    const std::string stem = std::filesystem::path(name).stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        throw VeskOpenError::corruptFile();
    return stem + "." + declared.preferredSuffix().toStdString();
}

void importFiles(const std::vector<VeskIntentFile>& files, const OpenFiles& open, const std::function<bool()>& cancelled,
    std::optional<std::filesystem::path> stagingParent)
{
    if (files.empty())
        throw VeskOpenError::corruptFile();
    const std::filesystem::path parent = stagingParent ? *stagingParent : PrivateFolder::runtime();
    const std::filesystem::path staging
        = parent / ("KivoVeskIntent-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    // The error code keeps a failed cleanup from replacing the error being passed on, and a folder
    // that was never created is no error.
    auto removeStaging = [&staging] {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
    };
    try {
        for (std::size_t index = 0; index < files.size(); ++index) {
            const VeskIntentFile& file = files[index];
            if (cancelled && cancelled())
                throw CancelledError();
            if (intentUsableDirectly(file)) {
                open({ QUrl::fromLocalFile(QString::fromStdString(file.file->string())) });
                continue;
            }
            // Reached only by files that need staging; one usable where it is goes straight to the
            // opener's own checks.
            if (file.declaredType && !intentIsImage(intentDeclaredType(file)))
                throw VeskOpenError::corruptFile();
            const std::string name = stagedName(file);
            // Numbered by position, so two files both named "shot.png" land in 0/ and 1/ and do
            // not collide.
            const std::filesystem::path folder = staging / std::to_string(index);
            PrivateFolder::ensure(staging);
            PrivateFolder::ensure(folder);
            const std::filesystem::path target = folder / name;
            if (file.file)
                std::filesystem::copy_file(*file.file, target);
            else
                writeFileAtomically(target, file.data, { ReplaceMode::noReplace });
            // The staged copy is gone once the import ends, so the opener must have read it before
            // it returns.
            open({ QUrl::fromLocalFile(QString::fromStdString(target.string())) });
        }
    } catch (...) {
        removeStaging();
        throw;
    }
    removeStaging();
}

}
