#pragma once

#include <QFont>

namespace kivo {

// The shared fonts of the sibling editor: each made once, on first use, and
// the same object handed to every reader. "Monospaced digits" is the
// interface face itself: the desktop's sans faces already set their digits
// on equal advances.
namespace AbaqTypography {
const QFont& sans13();
const QFont& sans11();
const QFont& digits13Semibold();
const QFont& mono15();
const QFont& mono15Semibold();
const QFont& mono15Medium();
const QFont& digits12();
const QFont& digits12Medium();
const QFont& sans13Semibold();
}

}
