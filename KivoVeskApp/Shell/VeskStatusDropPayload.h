#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <vector>

class QMimeData;

namespace kivo {

// What a drag on the drop window carries: image files and video files (local
// paths, each once, in the drag's order) and at most one image carried as data
// when no file is named. Image files open in editors, images carried as data
// in a new editor, videos in the video window; folders, other files and files
// of another host are refused.
//
// Whether a drag is accepted is decided from what it offers (its formats and
// the file names of its URL list) and never reads image data: a drag of a
// large image from a browser would otherwise be copied across the X
// connection as soon as it enters, and again at every move. The data is read
// once, on drop.
struct VeskStatusDropPayload {
    QStringList imageFiles;
    std::vector<QByteArray> imageData;
    QString imageDataFormat; // the MIME type imageData was read as
    QStringList videoFiles;

    bool isEmpty() const { return imageFiles.isEmpty() && imageData.empty() && videoFiles.isEmpty(); }

    // From the drag's formats and file names only. Without a video window,
    // video files are refused like any other file.
    static bool offersSomething(const QMimeData& data, bool acceptVideos = true);
    // On drop: reads the files' names and, when no file is named, one image's data.
    static VeskStatusDropPayload read(const QMimeData& data, bool acceptVideos = true);

    // An image file a drop opens in the editor: a readable image type, by its
    // content, else by its extension; not a folder.
    static bool isImageFile(const QString& path);
    static bool isVideoFile(const QString& path);
    // The image MIME type of the drag's data this reads, in order: PNG, TIFF,
    // JPEG, then every other image type the drag declares that Qt can decode.
    static QString offeredImageFormat(const QMimeData& data);
    // Throws ImageToolError when the data does not decode.
    static QImage decode(const QByteArray& bytes, const QString& format);
};

}
