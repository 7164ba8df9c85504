#pragma once

#include "Platform/Error.h"

namespace kivo {

// Failures of the recent captures. None of them reaches the user: the store
// drops the entry or the change and carries on.
class VeskRecentError : public Error {
public:
    enum class Case {
        missingEntry, // the store has no entry with that id
        invalidImage, // a thumbnail cannot be made or encoded; an entry folder is too large
        invalidIndex, // a folder or the index fails a safety check or has the wrong type
        corruptEntry, // an entry's document is missing or unreadable; the entry is dropped
    };

    explicit VeskRecentError(Case errorCase);
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

}
