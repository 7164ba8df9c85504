#pragma once

namespace kivo::test {

// Another application for the recording tests: started as
//   <binary> --recording-app <class name> <x> <y> <title>...
// with RESOURCE_NAME naming its WM_CLASS instance, it opens one managed window
// of 240 x 160 per title, side by side from (x, y), each showing a frame
// counter that grows 30 times a second, and prints "ready" once all are mapped.
int runRecordingApplication(int argc, char** argv);

}
