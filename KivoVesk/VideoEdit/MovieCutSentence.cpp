/*
 * Picks one of four sentences, by whether the file keeps a sample index and whether a playable
 * length is given, and fills in the name and length.
 */
#include "KivoVesk/VideoEdit/MovieCutSentence.h"

#include "KivoVesk/VeskStrings.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

namespace kivo {

// The seconds arrive as text, so the caller settles their digits and rounding; an empty string
// still counts as given.
std::string movieCutSentence(const std::string& fileName, bool keepsSampleIndex, const std::optional<std::string>& playableSeconds)
{
    const std::string name = nameInSentence(fileName);
    // Each list holds as many values as its sentence has %@, the name first: change both together.
    if (keepsSampleIndex)
        return playableSeconds
            ? fillingPlaceholders(veskString("%@: the file ends before the pictures and sound its index names; only its first %@ seconds can be played"),
                  { name, *playableSeconds })
            : fillingPlaceholders(veskString("%@: the file ends before the pictures and sound its index names"), { name });
    return playableSeconds
        ? fillingPlaceholders(veskString("%@: the file is cut short and its last pictures and sound are missing; only its first %@ seconds can be played"),
              { name, *playableSeconds })
        : fillingPlaceholders(veskString("%@: the file is cut short and its last pictures and sound are missing"), { name });
}

}
