/*
 * Reads a video's container-level metadata through libavformat and returns identifier and value
 * pairs sorted by identifier. readVideoMetadata opens the container, picks a key space from the
 * major brand, then passes each dictionary entry through the structural filter and the identifier
 * mapping. The dictionaries of single streams are not consulted.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Media/MediaContainerInput.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Metadata/MetadataReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <map>
#include <set>

namespace kivo {

namespace {

// libavformat's names for the QuickTime and iTunes item atoms ("%A9" is the
// copyright sign that starts the classic atom names).
const std::map<std::string, std::string, std::less<>>& videoMetaAtoms()
{
    static const std::map<std::string, std::string, std::less<>> atoms = {
        { "album", "%A9alb" }, { "album_artist", "aART" }, { "artist", "%A9ART" }, { "comment", "%A9cmt" },
        { "composer", "%A9wrt" }, { "copyright", "cprt" }, { "date", "%A9day" }, { "description", "desc" },
        { "encoder", "%A9too" }, { "genre", "%A9gen" }, { "grouping", "%A9grp" }, { "keywords", "keyw" },
        { "location", "%A9xyz" }, { "lyrics", "%A9lyr" }, { "synopsis", "ldes" }, { "title", "%A9nam" },
        { "track", "trkn" }, { "disc", "disk" }, { "show", "tvsh" }, { "network", "tvnn" },
    };
    return atoms;
}

// What libavformat reports from the file's structure (its type box and movie
// header) rather than from metadata items.
bool videoMetaIsStructural(const std::string& key)
{
    static const std::set<std::string, std::less<>> keys = { "major_brand", "minor_version", "compatible_brands", "creation_time" };
    return keys.count(key) > 0;
}

// A key with a dot is kept whole, so "com.example.key" becomes "mdta/com.example.key". A short
// name goes through the atom table, so "title" in space "itsk" becomes "itsk/%A9nam". A name the
// table lacks comes back bare, without a space.
std::string videoMetaIdentifier(const std::string& key, const std::string& space)
{
    if (key.find('.') != std::string::npos)
        return "mdta/" + key;
    auto atom = videoMetaAtoms().find(key);
    if (atom != videoMetaAtoms().end())
        return space + "/" + atom->second;
    return key;
}

}

std::vector<MetadataField> readVideoMetadata(const std::string& path, const std::string& fileName)
{
    std::vector<MetadataField> fields;
    try {
        MediaContainerInput input(path, fileName);
        AVDictionary* metadata = input.context()->metadata;
        // Null when the file states no brand, in which case "itsk" is chosen below.
        const AVDictionaryEntry* brand = av_dict_get(metadata, "major_brand", nullptr, 0);
        // QuickTime movies keep their items as user data, MPEG-4 files as iTunes items.
        const std::string space = brand && std::string(brand->value).rfind("qt", 0) == 0 ? "udta" : "itsk";
        const AVDictionaryEntry* entry = nullptr;
        // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry; handing the last entry
        // back moves on to the next, and null ends the loop.
        while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const std::string key = entry->key;
            if (videoMetaIsStructural(key))
                continue;
            fields.push_back({ videoMetaIdentifier(key, space), entry->value });
        }
    } catch (const std::exception&) {
        // Cancellation is looked at first, so that a cancelled job is not reported as an
        // unreadable file.
        CurrentTask::checkCancellation();
        throw MetadataError::unreadable(fileName);
    }
    // Stable, so that entries sharing an identifier stay in the container's order.
    std::stable_sort(fields.begin(), fields.end(), [](const MetadataField& a, const MetadataField& b) { return a.field < b.field; });
    return fields;
}

}
