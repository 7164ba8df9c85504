#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/VideoEdit/VideoEditHistory.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/Review/RecordingEditMode.h"
#include "Platform/CancellationToken.h"

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class Clock;
class Defaults;
class MovieContainerHandoff;
struct OpenedMovie;
class Pasteboard;
class RecordingFilePromise;

enum class RecordingUnsavedWork { none, recording, edits };

// The state of one review window: the movie under review, its undoable edit
// list, the overlay's edit mode, the selection, the playhead and playback
// flags, the render cache, and the hooks through which the window, its player
// and its outputs work together. Main thread only.
//
// Observation: each observed field has a signal of its own, emitted only when
// a write changes the value (history and the render cache on every write),
// and changed() follows every such signal, for views that simply redraw
// (changedBesidesPlayhead() every one but the playhead's).
//
// The model never drives the player: it asks through onSeek and
// onPlaybackChange, and the window reports the player's time and state back
// through playerTimeDidChange and playerPlaybackDidChange.
//
// Edits are refused silently while an export runs, after close(), and before
// the source description is loaded.
class RecordingReviewModel : public QObject {
    Q_OBJECT
public:
    // What the window hands in. The source description is given for a video
    // that the coordinator already read, absent for a fresh recording (the
    // model loads it: loadSource). Without a lease, one over `url` is made for
    // a file the model does not own.
    struct Setup {
        std::filesystem::path url;
        bool ownsSource = false;
        Defaults* defaults = nullptr; // none: Defaults::standard()
        std::optional<VideoSourceInfo> source;
        std::shared_ptr<const SecurityScopeLease> lease;
        Clock* clock = nullptr; // timers of the outgoing copies; none: the system clock
        // Where rendered edits of a source that the model does not own go;
        // empty: the private cache's "Recordings/Edits".
        std::filesystem::path editsFolder;
        // How loadSource reads the movie; none: OpenedMovie::open.
        std::function<OpenedMovie(const std::filesystem::path&)> readMovie;
    };

    // One rendered file and the edit list it holds.
    struct RenderCacheEntry {
        VideoEditList edit;
        std::filesystem::path url;
    };

    explicit RecordingReviewModel(Setup setup);
    ~RecordingReviewModel() override;

    // Constant facts.
    const std::filesystem::path& url() const { return m_url; }
    bool ownsSource() const { return m_ownsSource; }
    Defaults& defaults() const { return *m_defaults; }
    // Whether the source is an MP4 container; read from the file once.
    bool sourceIsMPEG4Container();

    // Observed fields.
    const std::shared_ptr<const SecurityScopeLease>& sourceLease() const { return m_sourceLease; }
    const std::optional<std::filesystem::path>& savedURL() const { return m_savedURL; }
    bool hasCompletedOutput() const { return m_hasCompletedOutput; }
    // What closing the window would lose: a fresh recording that no output
    // has delivered, or edits of a movie that is on disk (the user's own, or
    // a recording delivered before) that no output holds. Unedited, the
    // user's movie is on disk as it is; undone or redone back to the edits
    // an output delivered, the movie is where that output put it.
    RecordingUnsavedWork unsavedWork() const;
    bool needsDelivery() const { return unsavedWork() != RecordingUnsavedWork::none; }
    const std::optional<VideoEditHistory>& history() const { return m_history; }
    RecordingEditMode mode() const { return m_mode; }
    void setMode(RecordingEditMode mode);
    const std::optional<MediaTimeRange>& selectedSegment() const { return m_selectedSegment; }
    void setSelectedSegment(std::optional<MediaTimeRange> segment);
    const std::optional<QUuid>& selectedBlurID() const { return m_selectedBlurID; }
    void setSelectedBlurID(std::optional<QUuid> id);
    const QRectF& cropDraft() const { return m_cropDraft; }
    void setCropDraft(const QRectF& rect);
    const MediaTime& playhead() const { return m_playhead; }
    bool isPlaying() const { return m_isPlaying; }
    bool isExporting() const { return m_isExporting; }
    double exportProgress() const { return m_exportProgress; }
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(std::optional<QString> notice);
    const std::vector<RenderCacheEntry>& renderCache() const { return m_renderCache; }
    bool hasExportTask() const { return m_exportTask != nullptr; }
    bool hasSourceTask() const { return m_sourceTask != nullptr; }
    // The movie is being read and nothing of it is known yet.
    bool isOpening() const { return !m_history && m_sourceTask != nullptr; }
    // The container loadSource read the description from, to the first
    // caller (the player decodes from it); none after that or before.
    std::shared_ptr<MovieContainerHandoff> takeOpenedContainer() { return std::move(m_openedContainer); }
    const std::optional<QUuid>& exportID() const { return m_exportID; }
    bool closed() const { return m_closed; }
    bool playbackEnded() const { return m_playbackEnded; }

    // Hooks the window installs.
    std::function<void()> requestClose;
    std::function<bool()> outputCloseIsBlocked = [] { return false; };
    std::function<void(const MediaTime&)> onSeek;
    std::function<void(bool)> onPlaybackChange;

    // Edits.
    void applyEdit(const std::function<void(VideoEditList&)>& mutation);
    void undo();
    void redo();
    void revertToOriginal();
    bool canDelete() const;
    void deleteSelection();
    void selectSegment(const MediaTime& time);
    void splitAtPlayhead();
    void setInPointAtPlayhead(const MediaTime& time);
    void setOutPointAtPlayhead(const MediaTime& time);
    void toggleBlurMode();
    void addBlurRegion();
    void beginCrop();
    void applyCrop();
    void nudgeSelection(RegionAdjustment adjustment);
    void editDidChange();
    // A continuous drag on the timeline or the overlay: one undo step.
    void beginCoalescing();
    void endCoalescing();
    // Loads the source description once; `done` runs on the main thread with
    // no error once the history exists (at once when it already does).
    // close() stops the read where it is; its answer, a cancellation, then
    // comes with nothing opened.
    void loadSource(std::function<void(std::exception_ptr)> done = {});

    // Playback.
    void togglePlayback();
    void pause();
    void seek(const MediaTime& time);
    void stepFrame(std::int32_t count);
    void playerTimeDidChange(const MediaTime& time);
    void playerPlaybackDidChange(bool playing);

    // Rendering. The file holding the current edits: the source itself when
    // the edits change nothing, else one export per distinct edit list, kept
    // for the model's life; a request made while an export runs waits for it.
    // Cancelling `request` cancels an export that this request started, never
    // one that it joined. The file belongs to the model: copy it, never move it.
    void renderedFile(VeskAsync<std::filesystem::path> done, CancellationToken request = {});
    // Cancels the running export (the review bar's Cancel).
    void cancelExport();

    // Outputs.
    void writeOutput(const std::filesystem::path& destination, Qt::KeyboardModifiers modifiers, bool mayClose,
        std::function<void(std::exception_ptr)> done, CancellationToken request = {});
    // Answers the outgoing copy's file. The pasteboard must outlive the
    // request (the window passes the application's clipboard).
    void copyToPasteboard(Pasteboard& pasteboard, Qt::KeyboardModifiers modifiers, VeskAsync<std::filesystem::path> done,
        CancellationToken request = {});
    void makeFilePromise(VeskAsync<std::shared_ptr<RecordingFilePromise>> done, CancellationToken request = {});
    void dropAccepted(Qt::KeyboardModifiers modifiers, const std::optional<VideoEditList>& captured);
    void markOutputCompleted(VeskOutputKind kind, Qt::KeyboardModifiers modifiers, bool mayClose);
    // Ends the review: cancels the work, deletes the model's own files
    // (rendered edits, and the source of an owned recording) and refuses
    // every later edit. A second call does nothing.
    void close();

    // "mm:ss.hh" of a time, minutes not wrapped at 60.
    static QString timeText(const MediaTime& time);

signals:
    void sourceLeaseChanged();
    void savedURLChanged();
    void hasCompletedOutputChanged();
    void historyChanged();
    void modeChanged();
    void selectedSegmentChanged();
    void selectedBlurIDChanged();
    void cropDraftChanged();
    void playheadChanged();
    void isPlayingChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void noticeChanged();
    void renderCacheChanged();
    void exportTaskChanged();
    void sourceTaskChanged();
    void exportIDChanged();
    void closedChanged();
    void playbackEndedChanged();
    // After any of the above.
    void changed();
    // After any of the above but playheadChanged: for views that show no
    // playhead, left alone at its 60 reports a second while playing.
    void changedBesidesPlayhead();

private:
    struct ExportTask;
    struct SourceTask;

    template <class T>
    void setObserved(T& field, T value, void (RecordingReviewModel::*signal)())
    {
        if (field == value)
            return;
        field = std::move(value);
        notify(signal);
    }
    void setRect(QRectF& field, const QRectF& value, void (RecordingReviewModel::*signal)());
    void notify(void (RecordingReviewModel::*signal)());
    void storeHistory(VideoEditHistory history);
    // Undo and redo: refused while exporting or without a history.
    void changeHistory(const std::function<void(VideoEditHistory&)>& step);
    // One step on a copy of the history, stored back (observers notified).
    void updateHistory(const std::function<void(VideoEditHistory&)>& step);
    void setPlayhead(const MediaTime& time);
    void setIsPlaying(bool playing);
    void setPlaybackEnded(bool ended);
    void setExporting(bool exporting);
    void setExportProgress(double progress);
    void setExportID(std::optional<QUuid> id);
    void setExportTask(std::shared_ptr<ExportTask> task);
    void setSourceTask(std::shared_ptr<SourceTask> task);
    void stopSourceRead();
    void setSavedURL(std::optional<std::filesystem::path> url);
    void setHasCompletedOutput(bool completed);
    void finishExport(const QUuid& id);
    void startExport(const VideoEditList& list, VeskAsync<std::filesystem::path> done, CancellationToken request);
    std::filesystem::path renderFolder() const;
    void renderAfterLoad(VeskAsync<std::filesystem::path> done, CancellationToken request);
    void parkAtEnd(const MediaTimeRange& last);
    std::optional<VideoEditList> currentEdits() const;
    // Whether an output made of the edits `captured` when it began still
    // holds the ones shown: the user may edit while its file is copied.
    bool holdsCurrentEdits(const std::optional<VideoEditList>& captured) const;

    std::filesystem::path m_url;
    bool m_ownsSource;
    Defaults* m_defaults;
    Clock* m_clock;
    std::filesystem::path m_editsFolder;
    std::function<OpenedMovie(const std::filesystem::path&)> m_readMovie;
    std::shared_ptr<MovieContainerHandoff> m_openedContainer;
    std::optional<bool> m_sourceIsMPEG4Container;
    std::shared_ptr<const SecurityScopeLease> m_sourceLease;
    std::optional<std::filesystem::path> m_savedURL;
    bool m_hasCompletedOutput = false;
    // Whether any output has ever delivered the recording.
    bool m_delivered = false;
    std::optional<VideoEditHistory> m_history;
    RecordingEditMode m_mode = RecordingEditMode::none;
    std::optional<MediaTimeRange> m_selectedSegment;
    std::optional<QUuid> m_selectedBlurID;
    QRectF m_cropDraft { 0, 0, 1, 1 };
    MediaTime m_playhead = MediaTime::zero();
    bool m_isPlaying = false;
    bool m_isExporting = false;
    double m_exportProgress = 0;
    std::optional<QString> m_notice;
    std::vector<RenderCacheEntry> m_renderCache;
    std::shared_ptr<ExportTask> m_exportTask;
    std::shared_ptr<SourceTask> m_sourceTask;
    std::optional<QUuid> m_exportID;
    bool m_closed = false;
    bool m_playbackEnded = false;
    // Answers that arrive after the model is gone find this expired.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
