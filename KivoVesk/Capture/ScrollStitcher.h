#pragma once

#include "KivoVesk/Capture/ScrollRowStore.h"

#include <QtGui/QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// Stitches the frames of a scrolling region into one tall image. For each frame it
// finds how far the content moved since the last placed frame, appends the rows
// that scrolled into view, keeps a sticky header and footer out of the repeated
// part, and stops at a row and a byte limit. A frame whose movement is not fixed by
// exactly one verified offset is skipped. A frame that matches only the frame
// placed before the latest one takes the latest one back (it was torn: its new
// rows match nothing that follows) and is placed in its stead. Offsets are
// positive when the content moved up (the user scrolled towards later content).
class ScrollStitcher {
public:
    enum class Update {
        accepted,
        unchanged,
        skipped,
        incompatibleSize,
        limitReached,
    };

    // One frame as premultiplied 8-bit pixels with a signature per row: a hash of
    // sampled colours, and a hash of which sampled channels are dark ("ink").
    struct Raster {
        QImage pixels; // RGBA8888_Premultiplied, or ARGB32_Premultiplied (B, G, R, A bytes)
        int width = 0;
        int height = 0;
        int stride = 0; // width * 4
        std::vector<std::uint64_t> rows;
        std::vector<std::uint64_t> inkRows;
        // A 64-bit hash of every byte of each row's matching span: rows whose
        // hashes are equal are equal, so the verification of an offset reads
        // two hashes a row, and the rows' bytes only where the hashes differ
        // (to let capture noise within the tolerance still match).
        std::vector<std::uint64_t> spanHashes;
        int matchingStart = 0; // bytes into a row where matching starts (left margin left out)
        int matchingWidth = 0; // bytes of the row that take part in matching

        const std::uint8_t* row(int index) const { return pixels.constScanLine(index); }
    };

    // Clamps: a height below 1 becomes 1, bytes below 4 become 4, a scale that is not
    // finite becomes 1, any other below 1 becomes 1.
    ScrollStitcher(long long maximumHeight, long long maximumBytes, double scale);

    // Throws CaptureError::noContent when the frame is empty, or when the first frame
    // leaves room for less than one row; a throwing append changes nothing.
    Update append(const QImage& frame);

    long long height() const;
    // The composed image (first frame's header and content, every appended strip,
    // the latest footer); none while nothing is composed.
    std::optional<QImage> image() const;

    std::optional<int> lastOffset() const { return m_lastOffset; }
    double lastVerifiedRatio() const { return m_lastVerifiedRatio; }
    int width() const { return m_width; }
    int headerRows() const { return m_headerRows; }
    int footerRows() const { return m_footerRows; }
    long long maximumHeight() const { return m_maximumHeight; }
    long long maximumBytes() const { return m_maximumBytes; }
    double scale() const { return m_scale; }

private:
    // The status rows kept for the bottom of the image: rows of a frame taken
    // in, referred to rather than copied (the frame's pixels are shared).
    struct Footer {
        QImage pixels;
        int first = 0;
        int count = 0;

        const std::uint8_t* row(int index) const { return pixels.constScanLine(first + index); }
    };

    // What placing a frame changes, kept from before the latest placement so
    // that a torn frame can be taken back.
    struct Placement {
        std::optional<Raster> previous;
        std::size_t outputSize = 0;
        Footer footer;
        int headerRows = 0;
        int footerRows = 0;
        bool bandsEstablished = false;
        long long position = 0;
        long long frontier = 0;
    };
    struct Bands {
        int header = 0;
        int footer = 0;
    };

    Raster makeRaster(const QImage& frame) const;
    Update start(Raster raster);
    Bands bandsAgainst(const Placement& state, const Raster& next) const;
    Placement currentPlacement() const;
    void restore(Placement state);
    Update place(Raster next, int offset, double ratio, Bands bands);
    void appendRows(ScrollRowStore& target, const Raster& raster, int first, int count) const;
    void replaceFooter(const Raster& raster, int first, int count);

    long long m_maximumHeight;
    long long m_maximumBytes;
    double m_scale;
    std::optional<Raster> m_previous;
    std::optional<Placement> m_beforeLatest; // the state before m_previous was placed
    ScrollRowStore m_output;
    Footer m_footer;
    int m_headerRows = 0;
    int m_footerRows = 0;
    bool m_bandsEstablished = false;
    long long m_position = 0;
    long long m_frontier = 0;
    long long m_limit = 0;
    bool m_reachedLimit = false;
    int m_width = 0;
    QImage::Format m_format = QImage::Format_RGBA8888_Premultiplied;
    std::optional<int> m_lastOffset;
    double m_lastVerifiedRatio = 0;
};

}
