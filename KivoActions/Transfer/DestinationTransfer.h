#pragma once

#include "KivoCore/Jobs/FileOperation.h"

#include <QtCore/QUrl>

namespace kivo {

// The walk of copy to and move to over the items, into one destination folder
// that is already open: per item a staged copy placed under a free name, for
// a move the original removed (or kept, and reported), and one local effect
// per placed item. Items already in the destination are skipped. Stops before
// the next item when the task is cancelled; errors of one item never end it.
JobResult transferItemsInto(const std::vector<FileItem>& items, const QUrl& destination, bool move, const ProgressFunction& progress);

// Places a copy of one item in the destination and answers where it is.
// Throws FileActionError (destinationInsideSource, copyFailed).
QUrl stageAndPlaceItem(const QUrl& item, const QUrl& destination);

}
