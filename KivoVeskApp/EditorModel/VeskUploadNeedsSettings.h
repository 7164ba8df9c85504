#pragma once

#include <QtCore/QObject>

namespace kivo {

// The process-wide "KivoTrell.UploadNeedsSettings" notice: an upload to R2
// was asked for without a usable R2 setup. The application shell answers it
// by showing the upload settings. Main thread only.
class VeskUploadNeedsSettings : public QObject {
    Q_OBJECT
public:
    static constexpr const char* notificationName = "KivoTrell.UploadNeedsSettings";
    static VeskUploadNeedsSettings& shared();
    static void post() { emit shared().posted(); }

signals:
    void posted();
};

}
