#pragma once

namespace kivo {

// Colour matrices as FFmpeg numbers them (AVColorSpace values).

// Whether a picture's matrix tag names a YUV matrix the scaler converts by.
// Not "unspecified", nor "RGB" (a movie stored as RGB: what is made of it as
// YUV is converted by a matrix it does not name), nor one the scaler lacks.
bool videoMatrixIsConvertible(int matrix);

// The matrix players read a picture that names none by, for the size of the
// movie's first picture: BT.709 from HD on (1280 wide or over 576 lines),
// BT.601 below, as mpv and the browsers decide.
int assumedVideoMatrix(int width, int height);

// FFmpeg's picture scaler's coefficients (an SWS_CS_ value) for a matrix.
int scalerColourMatrix(int matrix);

}
