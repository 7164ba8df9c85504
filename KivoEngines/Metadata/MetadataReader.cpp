/*
 * Dispatches the reading of a file's metadata by the item's kind. Cancellation and URLs that are
 * not local are dealt with before anything is opened. Images and PDFs are loaded into memory and
 * handed over as bytes, while a video's reader gets the path.
 */
#include "KivoEngines/Metadata/MetadataReader.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "Platform/RegularFile.h"

namespace kivo {

namespace {

std::string metadataReaderBytes(const FileItem& item, const std::string& name)
{
    // Standard exceptions from reading are replaced, so the caller sees one error type carrying
    // the bare file name.
    try {
        auto bytes = readRegularFile(item.url.toLocalFile().toStdString(), MetadataReader::maximumFileBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        throw MetadataError::unreadable(name);
    }
}

}

std::vector<MetadataField> MetadataReader::read(const FileItem& item)
{
    CurrentTask::checkCancellation();
    const std::string name = lastPathComponent(item.url).toStdString();
    if (!item.url.isLocalFile())
        throw MetadataError::unreadable(name);
    switch (item.kind) {
    case FileKind::image:
        return readImageMetadata(metadataReaderBytes(item, name), name);
    case FileKind::pdf:
        return readPdfMetadata(metadataReaderBytes(item, name), name);
    case FileKind::video:
        return readVideoMetadata(item.url.toLocalFile().toStdString(), name);
    default:
        throw MetadataError::unreadable(name);
    }
}

}
