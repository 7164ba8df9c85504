/*
 * Carries a table lookup from standard strings over to Qt's QString.
 */
#include "KivoVeskApp/Review/RecordingReviewText.h"

#include "Platform/Localization.h"

namespace kivo {

QString reviewText(const char* english)
{
    return QString::fromStdString(localized("RecordingReview", english));
}

}
