/*
 * Rethrows the stored error to learn its type, since an exception_ptr cannot be inspected
 * directly; null counts as no cancellation.
 */
#include "KivoVeskApp/Review/RecordingReviewCancellation.h"

#include "Platform/CancelledError.h"

namespace kivo {

bool isReviewCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}
