/*
 * Shows the chooser window and carries its answer back to the caller, on the main thread or on a
 * waiting worker. The window owns the model, and the view inside it works on that model. Whatever
 * way the user answers, the model calls the finish function set here, which hides the window,
 * schedules its deletion and passes the lease on. The finish function must be set before the
 * window is shown, or an answer would have nowhere to go.
 */
#include "KivoActions/Transfer/DestinationChooser.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Transfer/DestinationChooserModel.h"
#include "KivoActions/Transfer/DestinationChooserView.h"

#include "Platform/MainThread.h"

#include <QtCore/QEventLoop>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <future>

namespace kivo {

namespace {

// The chooser's window: titled and closable, of the content's fixed size.
// Its close button asks the model, which answers nothing; the answer hides
// the window, which then goes.
class DestinationChooserWindow : public QWidget {
public:
    DestinationChooserWindow(std::shared_ptr<DestinationStore> store, bool move, DestinationChooser::SavePreset onSavePreset)
        : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
        , m_model(std::move(store), move, std::move(onSavePreset), [this](auto done) { pickFolder(std::move(done)); })
    {
        // The finish function deletes the window, so closing must not delete it as well.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QString::fromStdString(actionsText(move ? "Move To" : "Copy To")));
        setObjectName("DestinationChooserWindow");
        auto* view = new DestinationChooserView(m_model, this);
        // The view fixes its own size in its constructor, so it has to exist before the window can
        // take that size over.
        setFixedSize(view->size());
    }

    DestinationChooserModel& model() { return m_model; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The model has already answered when this returns false, and that answer has hidden the
        // window. The event is ignored so that Qt does not also carry out the close.
        if (!m_model.windowShouldClose())
            event->ignore();
    }

private:
    // Returns at once; the folder comes later through the finished signal. The dialog has no
    // parent and can outlive the chooser, which is why the model guards its callback with a
    // QPointer.
    void pickFolder(std::function<void(std::optional<QUrl>)> done)
    {
        auto* dialog = new QFileDialog(nullptr);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(actionsText("Choose Folder")));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            QList<QUrl> urls = dialog->selectedUrls();
            done(result == QDialog::Accepted && !urls.isEmpty() ? std::optional<QUrl>(urls.front()) : std::nullopt);
        });
        dialog->open();
    }

    DestinationChooserModel m_model;
};

}

void DestinationChooser::choose(std::shared_ptr<DestinationStore> store, bool move, SavePreset onSavePreset, Answer answer)
{
    MainThread::assertCurrent();
    auto* window = new DestinationChooserWindow(std::move(store), move, std::move(onSavePreset));
    window->model().setFinish([window, answer = std::move(answer)](std::optional<DestinationLease> lease) {
        window->hide();
        // The answer usually arrives from inside an event handler or a button signal of this very
        // window, so deletion waits for the event loop.
        window->deleteLater();
        answer(std::move(lease));
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    // The window can be gone before this posted call runs; the QPointer is then null and nothing
    // is reloaded.
    MainThread::post([model = QPointer<DestinationChooserModel>(&window->model())] {
        if (model)
            model->reload();
    });
}

std::optional<DestinationLease> DestinationChooser::chooseAndWait(std::shared_ptr<DestinationStore> store, bool move, SavePreset onSavePreset)
{
    // Blocking the main thread on a future would stop the window that has to supply the answer, so
    // a nested event loop runs instead. The callback may hold references to the locals because
    // this call stays in exec until the answer quits the loop.
    if (MainThread::isCurrent()) {
        std::optional<DestinationLease> answered;
        QEventLoop loop;
        choose(std::move(store), move, std::move(onSavePreset), [&](std::optional<DestinationLease> lease) {
            answered = std::move(lease);
            loop.quit();
        });
        loop.exec();
        return answered;
    }
    // A promise can only be moved, while std::function needs a copyable callable, so it is shared.
    // A second set_value would throw; the model's single answer prevents that.
    auto promise = std::make_shared<std::promise<std::optional<DestinationLease>>>();
    std::future<std::optional<DestinationLease>> future = promise->get_future();
    MainThread::post([promise, store = std::move(store), move, onSavePreset = std::move(onSavePreset)]() mutable {
        choose(std::move(store), move, std::move(onSavePreset), [promise](std::optional<DestinationLease> lease) {
            promise->set_value(std::move(lease));
        });
    });
    return future.get();
}

}
