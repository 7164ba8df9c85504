#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kivo {

// A movie joined from pieces (MPEG-TS files put one after another with `cat`)
// whose clock goes back where a piece begins: its first pictures show at the
// times of the last ones of the piece before. Each piece is moved on to
// follow the one before, its pictures a frame after the last one placed and
// its sound as far as its pictures, so that no picture of either piece is
// lost for landing where another was.
class MoviePieceJoints {
public:
    // The time a picture decoded at `time` (in the order they show) goes at.
    double placePicture(double time, double frame);

    // The time sound decoded at `time`, lasting `length`, goes at: where the
    // sound's clock goes back, its next piece is moved as far as the pictures'.
    double placeSound(double time, double length);

    // Where the pictures placed end, a frame after the last one; none while no
    // piece was moved. Pieces whose clocks restart end there, not at the
    // latest time their clocks say (the longest piece's end), which moved by
    // every shift counted the pieces before the last one twice.
    std::optional<double> movedEnd(double frame) const;

private:
    std::vector<double> m_jointShifts;
    double m_pictureShift = 0;
    double m_lastPicture = -1e300;
    double m_lastPlaced = -1e300;
    std::size_t m_soundJoints = 0;
    double m_soundShift = 0;
    double m_soundEnd = -1e300;
};

}
