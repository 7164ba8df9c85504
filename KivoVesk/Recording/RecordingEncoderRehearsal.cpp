#include "KivoVesk/Recording/RecordingEncoderRehearsal.h"

#include "KivoVesk/Recording/CoreLoadWindow.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "Platform/Log.h"
#include "Platform/StageFolder.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

void rehearseRecordingEncoder(QSize moviePixels, const RecordingOptions& options)
{
    static const Logger log("com.kivo.vesk", "recording");
    if (moviePixels.isEmpty())
        return;
    const auto started = std::chrono::steady_clock::now();
    // A stage of its own: one a killed app left behind goes at the next
    // start, or at the next rehearsal.
    std::optional<StageFolder> folder;
    try {
        // What other programs leave of the cores picks the encoding, as for the recording itself.
        CoreLoadWindow coreLoad;
        folder.emplace(std::filesystem::temp_directory_path(), ".kivo-vesk-encoder-rehearsal-");
        RecordingWriter::Settings settings;
        settings.file = folder->path() / "rehearsal.mp4";
        settings.width = moviePixels.width();
        settings.height = moviePixels.height();
        settings.options = options;
        settings.options.systemAudio = false;
        settings.options.microphone = false;
        settings.options.camera = false;
        settings.freeCoresAtStart = coreLoad.freeCoresOverAtLeast(std::chrono::milliseconds(20));
        RecordingWriter writer(settings);
        writer.cancel();
        log.info("The encoder was rehearsed at " + std::to_string(settings.width) + " x " + std::to_string(settings.height) + " in "
            + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count())
            + " ms");
    } catch (const std::exception& error) {
        log.info(std::string("The encoder's rehearsal failed (the recording opens its own): ") + error.what());
    }
}

}
