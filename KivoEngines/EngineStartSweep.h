#pragma once

namespace kivo {

// What jobs killed in an earlier run left behind is cleared up at the start:
// a LibreOffice socket in the system's temporary folder (named by the work
// folder it belongs to, so it goes first), then every hidden item of the
// staging journal, put back or removed. What a live job holds is never
// touched. Never throws.
void sweepAbandonedWork();

}
