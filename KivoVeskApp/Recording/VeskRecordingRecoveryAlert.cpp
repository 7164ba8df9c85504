/*
 * Puts up one message box for each recovery outcome and returns without waiting for an answer. The
 * outcome's failure and unfinished texts choose the title, the icon and whether the movie can be
 * revealed; its note is removed once the box has been shown.
 */
#include "KivoVeskApp/Recording/VeskRecordingRecoveryAlert.h"

#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Recording/RecoveredRecordingNotes.h"
#include "KivoVeskApp/Review/RecordingFileReveal.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "Platform/Localization.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace kivo {

namespace VeskRecordingRecoveryAlert {

void show(const std::vector<VeskRecordingRecovery::Outcome>& outcomes)
{
    for (const VeskRecordingRecovery::Outcome& outcome : outcomes) {
        const bool recovered = outcome.failure.empty();
        const QString title
            = QString::fromStdString(localized("KivoVeskApp", recovered ? "Recording recovered" : "Recording not recovered"));
        // Information is kept for a movie both moved and finished; one moved as fragments has the
        // recovered title but the warning icon.
        const bool whole = recovered && outcome.unfinished.empty();
        // The box has no parent and outlives this call, so closing it is what deletes it.
        auto* box = new QMessageBox(whole ? QMessageBox::Information : QMessageBox::Warning, title, title);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(QString::fromStdString(VeskRecordingRecovery::sentence(outcome)));
        holdSentenceDirection(*box);
        box->setWindowModality(Qt::NonModal);
        // Escape, Alt+F4 and the desktop's close end it as OK does.
        box->setEscapeButton(box->addButton(QMessageBox::Ok));
        if (recovered) {
            QPushButton* reveal = box->addButton(reviewText("Show in Files"), QMessageBox::ActionRole);
            // Copied because the click comes after this function has returned, when the caller's
            // outcomes may be gone.
            const std::filesystem::path movie = outcome.movie;
            QObject::connect(reveal, &QPushButton::clicked, box, [movie] { RecordingFileReveal::reveal(movie); });
        }
        box->show();
        // Shown: a later kill no longer costs the user the word of it.
        if (!outcome.note.empty())
            RecoveredRecordingNotes::remove(outcome.note);
    }
}

}

}
