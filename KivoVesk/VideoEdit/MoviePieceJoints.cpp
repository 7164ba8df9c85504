/*
 * Adds to each time the shift of its piece: placePicture finds the joints and queues their shifts,
 * and placeSound takes them in that order, so a joint's pictures must be placed before its sound.
 */
#include "KivoVesk/VideoEdit/MoviePieceJoints.h"

namespace kivo {

namespace {

// Sound of one piece follows on within rounding of its samples' times.
constexpr double soundClockSlack = 0.001;

}

double MoviePieceJoints::placePicture(double time, double frame)
{
    if (time <= m_lastPicture) {
        // With frames of 0.04, a picture at 0 after one at 10 adds 10.04 to the shift and goes at
        // 10.04.
        m_pictureShift += m_lastPicture + frame - time;
        m_jointShifts.push_back(m_pictureShift);
    }
    m_lastPicture = time;
    m_lastPlaced = time + m_pictureShift;
    return m_lastPlaced;
}

std::optional<double> MoviePieceJoints::movedEnd(double frame) const
{
    if (m_jointShifts.empty())
        return std::nullopt;
    return m_lastPlaced + frame;
}

double MoviePieceJoints::placeSound(double time, double length)
{
    // With no shift queued yet, the sound keeps the one it has.
    if (time < m_soundEnd - soundClockSlack && m_soundJoints < m_jointShifts.size())
        m_soundShift = m_jointShifts[m_soundJoints++];
    m_soundEnd = time + length;
    return time + m_soundShift;
}

}
