#include "KivoVeskApp/Editor/AlertSentenceDirection.h"

#include "Platform/LanguageDirection.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace kivo {

void holdSentenceDirection(QMessageBox& alert)
{
    const Qt::LayoutDirection direction = sentencesReadRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // A selectable label keeps one document for its life; each text set on it
    // replaces the document's contents, not its default option.
    for (QLabel* label : alert.findChildren<QLabel*>()) {
        for (QTextDocument* document : label->findChildren<QTextDocument*>()) {
            QTextOption option = document->defaultTextOption();
            option.setTextDirection(direction);
            document->setDefaultTextOption(option);
        }
    }
}

}
