/*
 * Builds the list of operations offered for files: first the engines, then the file actions,
 * joined into one registry. Operations that differ only in their target format are made in loops,
 * one object per format, so each target can be offered separately. Nothing is filtered while the
 * list is built; whether an operation suits a file is asked of the operation itself, later.
 */
#include "KivoVeskApp/Operations/VeskOperationCatalog.h"

#include "KivoActions/Upload/AirDropAction.h"
#include "KivoActions/HandOffActions.h"
#include "KivoActions/Rename/RenameAction.h"
#include "KivoActions/Transfer/TransferToActions.h"
#include "KivoActions/Upload/UploadAction.h"
#include "KivoEngines/Archive/ArchiveCreation.h"
#include "KivoEngines/Archive/ArchiveExtraction.h"
#include "KivoEngines/Media/AudioCompress.h"
#include "KivoEngines/Media/AudioConversion.h"
#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Image/ImageCompress.h"
#include "KivoEngines/Image/ImageConversion.h"
#include "KivoEngines/Image/ImageCrop.h"
#include "KivoEngines/Image/ImageResize.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/PDF/ImagesToPDF.h"
#include "KivoEngines/Metadata/MetadataRemoval.h"
#include "KivoEngines/PDF/PDFCompress.h"
#include "KivoEngines/PDF/PDFMerge.h"
#include "KivoEngines/PDF/PDFSplit.h"
#include "KivoEngines/PDF/PDFTextConversion.h"
#include "KivoEngines/PDF/PDFToImages.h"
#include "KivoEngines/PDF/PDFToText.h"
#include "KivoEngines/TextRecognition/TextRecognition.h"
#include "KivoEngines/Media/VideoCompress.h"
#include "KivoEngines/Media/VideoConversion.h"
#include "KivoEngines/Media/VideoJoin.h"
#include "KivoEngines/Media/VideoMute.h"
#include "KivoVeskApp/Operations/VeskRenameTool.h"
#include "KivoVeskApp/Operations/VeskResizeTool.h"

namespace kivo {

namespace {

// HEIC and AVIF are offered only where this machine has their encoder. The
// question loads the HEIF library, so it is asked when a file is first
// classified, never while the program starts.
class VeskCatalogProbedConversion final : public ImageConversion {
public:
    // The format is kept here as well, for the encoder question below.
    VeskCatalogProbedConversion(ImageFormat format, const KivoPreferences* preferences)
        : ImageConversion(format, preferences), m_format(format) { }
    // The encoder is asked about first, whatever the item is; without one, the base class is not
    // consulted and the format is offered for no file.
    bool isAvailable(const FileItem& item) const override
    {
        return ImageToolIO::canEncode(m_format) && ImageConversion::isAvailable(item);
    }

private:
    ImageFormat m_format;
};

}

// The image conversions get the address of the preferences, not a copy, so the caller must keep
// that object alive as long as the operations. Besides one conversion per image format, the list
// holds 36 entries, 32 of them before the archive operations.
std::vector<OperationRegistry::Operation> VeskOperationCatalog::engines(const KivoPreferences& preferences)
{
    std::vector<OperationRegistry::Operation> operations;
    for (ImageFormat format : allImageFormats) {
        // Only these two formats get the probing subclass; the others are offered without asking
        // for an encoder. Making the object does not ask either, which keeps the HEIF library out
        // of the start of the program.
        if (format == ImageFormat::heic || format == ImageFormat::avif)
            operations.push_back(std::make_shared<VeskCatalogProbedConversion>(format, &preferences));
        else
            operations.push_back(std::make_shared<ImageConversion>(format, &preferences));
    }
    operations.push_back(std::make_shared<ImageCompress>());
    operations.push_back(std::make_shared<ImageCrop>(ImageCropOptions {}));
    operations.push_back(std::make_shared<VeskResizeTool>());
    operations.push_back(std::make_shared<ImagesToPDF>());
    operations.push_back(std::make_shared<MetadataRemoval>());
    operations.push_back(std::make_shared<TextRecognition>(OCROptions {}));
    // One entry per target: this loop adds two operations, not one with a choice of format. A new
    // target therefore means a new value in the braces, here and in the loops below.
    for (VideoFormat format : { VideoFormat::mp4, VideoFormat::mov })
        operations.push_back(std::make_shared<VideoConversion>(format));
    operations.push_back(std::make_shared<VideoCompress>(VideoCompressionOptions {}));
    operations.push_back(std::make_shared<VideoJoin>());
    operations.push_back(std::make_shared<VideoMute>());
    for (AudioFormat format : { AudioFormat::m4a, AudioFormat::wav, AudioFormat::aiff, AudioFormat::flac })
        operations.push_back(std::make_shared<AudioConversion>(format));
    operations.push_back(std::make_shared<AudioCompress>(AudioCompressionOptions {}));
    for (PDFToImages::Format format : { PDFToImages::Format::png, PDFToImages::Format::jpeg })
        operations.push_back(std::make_shared<PDFToImages>(format));
    operations.push_back(std::make_shared<PDFToText>());
    for (PDFTextConversion::Format format : { PDFTextConversion::Format::docx, PDFTextConversion::Format::md })
        operations.push_back(std::make_shared<PDFTextConversion>(format));
    operations.push_back(std::make_shared<PDFCompress>());
    operations.push_back(std::make_shared<PDFMerge>());
    operations.push_back(std::make_shared<PDFSplit>());
    // Eight targets, among them PNG. The PDF and DOCX entries here are separate operations from
    // the PDF engines above, which have their own format types.
    for (DocumentFormat format : { DocumentFormat::pdf, DocumentFormat::docx, DocumentFormat::md, DocumentFormat::txt,
             DocumentFormat::html, DocumentFormat::rtf, DocumentFormat::odt, DocumentFormat::png })
        operations.push_back(std::make_shared<DocumentConversion>(format));
    for (ArchiveFormat format : { ArchiveFormat::zip, ArchiveFormat::tar, ArchiveFormat::gz })
        operations.push_back(std::make_shared<ArchiveCreation>(format));
    operations.push_back(std::make_shared<ArchiveExtraction>());
    return operations;
}

// Ten actions in a fixed order. The share and Filebin functions are copied out of hosts, so the
// struct need not outlive the call, but whatever those functions refer to must.
std::vector<OperationRegistry::Operation> VeskOperationCatalog::fileActions(const Hosts& hosts)
{
    return {
        std::make_shared<CopyToAction>(),
        std::make_shared<MoveToAction>(),
        std::make_shared<VeskRenameTool>(),
        std::make_shared<FloatAction>(),
        std::make_shared<ShareAction>(hosts.shareOptions, hosts.share),
        std::make_shared<FilebinAction>(hosts.filebinOptions, hosts.filebin),
        std::make_shared<UploadAction>(),
        std::make_shared<AirDropAction>(),
        std::make_shared<CopyPathAction>(),
        std::make_shared<TerminalAction>(),
    };
}

// Returns one shared, read-only registry, so that several users can hold the same operations
// without copying the list.
std::shared_ptr<const OperationRegistry> VeskOperationCatalog::registry(const KivoPreferences& preferences, const Hosts& hosts)
{
    std::vector<OperationRegistry::Operation> operations = engines(preferences);
    // The temporary list lives until the loop ends, so its pointers can be moved out and the
    // emptied list dropped.
    for (auto& action : fileActions(hosts))
        operations.push_back(std::move(action));
    return std::make_shared<OperationRegistry>(std::move(operations));
}

}
