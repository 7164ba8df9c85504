#pragma once

class QPainter;
class QRectF;

namespace kivo {

class RecordingOverlayEditor;
struct VideoBlurRegion;

// Draws the overlay's editor layer in its own points: in crop mode the dimmed
// picture outside the draft, the thirds grid, the border and its handles; in
// blur mode every region (the selected one last, with its handles), its
// number badge and a note on regions outside their time, and the rectangle
// being drawn. Colours are the design kit's tokens for the current appearance.
namespace RecordingOverlayPainter {

void drawEditor(QPainter& painter, const RecordingOverlayEditor& editor);
void drawCrop(QPainter& painter, const RecordingOverlayEditor& editor);
void drawBlurRegion(QPainter& painter, const RecordingOverlayEditor& editor, const VideoBlurRegion& region);
// A 7 x 7 paper square outlined in ink on each handle point of `rect`.
void drawHandles(QPainter& painter, const QRectF& rect);

}

}
