/*
 * Builds the sound gap warning from the movie's file name, without its folders, and leaves it on
 * screen while the app goes on.
 */
#include "KivoVeskApp/Recording/RecordingSoundGapAlert.h"

#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Recording/RecordingSoundGapText.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace kivo {

namespace RecordingSoundGapAlert {

void show(const std::filesystem::path& movie, const std::vector<RecordingSoundGap>& gaps)
{
    const RecordingSoundGapText text = RecordingSoundGapText::of(movie.filename().string(), gaps);
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(text.headline), QString::fromStdString(text.headline));
    // The box has no parent and outlives this call, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A movie's name may hold characters that read as markup: they are shown as they are.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(text.detail));
    holdSentenceDirection(*box);
    box->setWindowModality(Qt::NonModal);
    // Escape, Alt+F4 and the desktop's close end it as OK does.
    box->setEscapeButton(box->addButton(QMessageBox::Ok));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

}

}
