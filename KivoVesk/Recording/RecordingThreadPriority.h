#pragma once

namespace kivo {

// How many nice steps the encoding side of a recording runs below the rest of
// the process. On a machine with few cores the encoder's threads would otherwise
// hold every core when the capture thread wakes for its slot, and the slot is
// lost; at a lower priority they yield to it and take the time it leaves.
inline constexpr int recordingEncodeNiceIncrement = 10;

// Lowers the scheduling priority of the calling thread only (not the process)
// by `increment` nice steps, at most to 19. Threads it creates afterwards start
// with the lower priority, so an encoder opened on it hands that to its workers.
// An unprivileged process may always lower its own threads; returns false when
// the system refused all the same.
bool lowerCallingThreadPriority(int increment);

}
