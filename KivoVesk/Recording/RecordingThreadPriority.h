#pragma once

#include <chrono>

namespace kivo {

// How many nice steps the encoding side of a recording runs below the rest of
// the process: none. Lowered (it once ran 10 steps below, so that the capture
// thread would always win its slot), the encoder lost to every other program
// on a busy machine and fell behind: at 1080p60 on two cores shared with two
// busy programs, 938 of 1,134 frames were dropped at +10, 351 at +2 and 93 to
// 140 at the normal priority, which also missed fewer capture slots
// (docs/PERFORMANCE.md). A fast conversion and a faster preset when the
// encoder falls behind (EncoderPaceGovernor) keep it from crowding the capture,
// and the sound keeps its place however little time its reader gets
// (AudioPieceStamper), so a busy encoder no longer pushes the sound late.
inline constexpr int recordingEncodeNiceIncrement = 0;

// The scheduler slice the encoding side of a recording asks for (its queue's
// thread and the encoder's helper threads, which inherit it): short, as the
// capture's is. Each picture is handed from the queue's thread to the
// encoder's helpers and back, about three wake-ups a picture, and beside
// busy programs each waited out a busy program's whole slice before it ran.
inline constexpr std::chrono::microseconds recordingEncodeSlice { 1000 };

// Lowers the scheduling priority of the calling thread only (not the process)
// by `increment` nice steps, at most to 19. Threads it creates afterwards start
// with the lower priority, so an encoder opened on it hands that to its workers.
// An unprivileged process may always lower its own threads; returns false when
// the system refused all the same.
bool lowerCallingThreadPriority(int increment);

// Asks the scheduler to give the calling thread only (its nice value and
// policy kept) time in short slices: on a kernel that takes a normal thread's
// slice (Linux 6.12 and later), a thread with a shorter one is picked sooner
// when it wakes, ahead of busy programs with the standard slice, for the same
// share of the processor. The screen capture asks for it: on two cores beside
// two busy programs it woke up to 35 ms late for its slot, and a late capture
// followed by an on-time one shows the same picture twice. False when the
// system refused; older kernels accept and ignore it.
bool shortenCallingThreadSlice(std::chrono::microseconds slice);

}
