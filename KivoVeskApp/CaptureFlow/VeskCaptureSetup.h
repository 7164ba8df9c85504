#pragma once

#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class CaptureOverlayController;
class OwnWindowConcealment;
class PortalCaptureService;
class Defaults;
class HotKeyCenter;
class Pasteboard;
class ScreenCapturing;
class ScrollingCaptureController;
class VeskCollisionNotice;
class SerialExecutor;
class X11CaptureService;
class VeskRecentStore;

// The capture controller with its real effects, as the application shell sets
// it up once at launch: the capture engine on a worker thread, the overlay,
// the clipboard, Recent, the hot-key center, and the editor, which the shell
// passes in as a function value (the editor window lives elsewhere).
class VeskCaptureSetup {
public:
    // Opens a captured document in an editor; recentID names its Recent entry
    // when it has one, so the editor can write edits back to it.
    using OpenEditor = std::function<void(VeskDocument document, bool rawCopied, std::optional<QUuid> recentID)>;

    struct Options {
        OpenEditor openEditor;
        // None: the session's own engine, X11 over $DISPLAY or, in a Wayland
        // session, the desktop's Screenshot portal.
        std::shared_ptr<ScreenCapturing> capturer;
        // With a capturer of its own: the portal service behind it, for the
        // window mode's desktop picker (a Wayland test session's).
        std::shared_ptr<PortalCaptureService> portal;
        Pasteboard* pasteboard = nullptr; // none: no raw copy
        VeskRecentStore* recent = nullptr; // none: nothing recorded
        HotKeyCenter* hotKeys = nullptr; // none: HotKeyCenter::shared()
        Clock* clock = nullptr; // none: the system clock
    };

    VeskCaptureSetup(Defaults& defaults, Options options);
    ~VeskCaptureSetup();

    VeskFeature& feature() { return *m_feature; }
    CaptureOverlayController& overlays() { return *m_overlays; }

    // What a finished capture does by default: a Recent record (when Recent is
    // on and a thumbnail renders), then the editor.
    void recordCaptureAndOpenEditor(VeskDocument document, CaptureMode mode, bool rawCopied);

    // The notice of a shortcut another program took (made on first use).
    VeskCollisionNotice& collisionNotice();

private:
    // A still of a monitor this large (Full HD, 8 MB, and larger) keeps its
    // memory between captures, with the shared segments its still and frame
    // pass through: made fresh after a pause they cost the first frame up to
    // 60 ms of page faults at 4K, and at 1080p beside busy cores the still
    // 12-38 ms against 2-6 and the frame 12-20 against 4-11 kept.
    static constexpr std::size_t keptStillBytes = std::size_t(1920) * 1080 * 4;
    void keepLargeStillMemory(const std::shared_ptr<X11CaptureService>& service);

    VeskFeature::Effects effects();
    void addCollisionEffects(VeskFeature::Effects& e);

    Options m_options;
    std::shared_ptr<ScreenCapturing> m_capturer;
    std::shared_ptr<PortalCaptureService> m_portal; // a Wayland session's stills and window picker
    std::unique_ptr<SerialExecutor> m_executor;
    std::unique_ptr<CaptureOverlayController> m_overlays;
    std::unique_ptr<OwnWindowConcealment> m_concealment; // our windows out of the stills
    std::unique_ptr<ScrollingCaptureController> m_scrolling; // the scrolling capture under way
    std::unique_ptr<VeskCollisionNotice> m_collisionNotice;
    std::unique_ptr<VeskFeature> m_feature;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
