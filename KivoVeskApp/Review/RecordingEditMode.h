#pragma once

namespace kivo {

// What the crop and blur overlay edits: nothing (plain review), the crop
// draft, or the blur regions.
enum class RecordingEditMode { none, crop, blur };

// One keyboard step of the crop draft or the selected blur region, in the
// order of the overlay's commands (values 0 to 5).
enum class RegionAdjustment { moveUp, moveDown, moveLeft, moveRight, grow, shrink };

}
