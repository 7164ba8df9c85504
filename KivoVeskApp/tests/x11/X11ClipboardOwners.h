#pragma once

// Other applications on the X11 clipboard, played by this test binary started
// again in an owner mode (see X11TestMain.cpp). Each owner prints "ready" once
// it owns the CLIPBOARD selection and keeps it until another client takes it.

namespace kivo::test {

// --own-clipboard-qt <png file> <hint>: a Qt application offering the PNG and,
// unless <hint> is "-", the password manager's hint with that value.
int runQtClipboardOwner(int argc, char** argv);

// --own-clipboard-stream <type> <total bytes> <announced bytes> <piece bytes>:
// offers <type> through INCR only, announcing <announced bytes> as the lower
// bound of the size and making up each piece as it goes, so that it can offer
// gigabytes without holding them. The first bytes are a PNG signature. After
// each transfer it prints "complete N" or, when the requestor went away,
// "abandoned N", N being the bytes it had sent.
int runStreamingClipboardOwner(int argc, char** argv);

}
