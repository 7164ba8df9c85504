/*
 * Gives the shelf tests a shelf that shares no stored settings or timing with the desktop, along
 * with helpers that write files, look up entries and wait for previews. The shelf's clock moves
 * when a test advances it, while preview loads run for real and have to be waited for with
 * previewsSettled().
 */
#pragma once

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Shelf/FloatSurface.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QThreadPool>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <fstream>

namespace kivo::test {

// A shelf of its own on a virtual clock, with in-memory defaults and real
// files in a private folder.
struct FloatShelfHarness {
    FloatShelfHarness()
        : defaults(Defaults::inMemory())
        , shelf(clock, *defaults)
    {
    }

    QUrl file(const std::string& name, const std::string& bytes = "kivo")
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder.write(name, bytes).string()));
    }

    std::vector<FileItem> items(const std::vector<std::string>& names)
    {
        std::vector<FileItem> made;
        for (const std::string& name : names)
            made.emplace_back(file(name));
        return made;
    }

    int indexOf(const QUrl& url) const
    {
        for (int i = 0; i < int(shelf.items().size()); ++i) {
            if (shelf.items()[i].url == url)
                return i;
        }
        return -1;
    }

    std::vector<int> selectedIndexes() const
    {
        std::vector<int> indexes;
        for (int i = 0; i < int(shelf.items().size()); ++i) {
            if (shelf.state().selection.count(shelf.items()[i].url))
                indexes.push_back(i);
        }
        return indexes;
    }

    // An entry counts as settled once it is not loading and has a metadata line; an empty shelf is
    // settled at once.
    bool previewsSettled()
    {
        return waitWithEvents([this] {
            for (const FileItem& item : shelf.items()) {
                if (shelf.isPreviewLoading(item.url) || !shelf.metadata().count(item.url))
                    return false;
            }
            return true;
        });
    }

    ~FloatShelfHarness()
    {
        // Preview loads still running report to a shelf that is gone: let them end here.
        QThreadPool::globalInstance()->waitForDone();
        MainThread::drainForTesting();
    }

    // The order matters: the shelf is built from the clock and defaults, so it comes last and is
    // destroyed first, and the folder with its files goes last of all.
    TemporaryFolder folder;
    VirtualClock clock;
    std::shared_ptr<Defaults> defaults;
    FloatShelf shelf;
};

}
