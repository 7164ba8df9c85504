#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace kivo {

class UploadSettingsModel;
class UploadSettingsView;
struct VeskUploadWorkflow;

// The shell's answer to the "KivoTrell.UploadNeedsSettings" notice (an upload
// to R2 asked for without a usable setup): a window with the upload settings
// form over the shared upload configuration, the very one the upload reads, so
// that what is saved here is what the next upload uses. It says what is
// missing at its top.
class VeskUploadSettingsWindow final : public QWidget {
    Q_OBJECT
public:
    using WorkflowFactory = std::function<VeskUploadWorkflow()>;

    // None: the application's shared store and keyring.
    explicit VeskUploadSettingsWindow(WorkflowFactory factory = {});
    ~VeskUploadSettingsWindow() override;

    UploadSettingsModel& model() { return *m_model; }
    UploadSettingsView& view() { return *m_view; }
    // Shown, raised and given the keyboard.
    void present();

    // From now until `context` goes, each posted notice brings the one window
    // forward (opened on first need, gone when closed).
    static void answerNeedsSettings(QObject* context, WorkflowFactory factory = {});

    static constexpr const char* missingNotice
        = "Uploading to Cloudflare R2 needs its endpoint, bucket, access key ID and secret. "
          "Fill them in and save: the next upload uses them. Until then, choose Filebin to upload.";

private:
    UploadSettingsModel* m_model;
    UploadSettingsView* m_view;
};

}
