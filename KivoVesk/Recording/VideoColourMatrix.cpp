/*
 * Tells which YUV matrices can be converted, picks one by picture size, and maps a matrix to
 * swscale's coefficients, all without state.
 */
#include "KivoVesk/Recording/VideoColourMatrix.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace kivo {

bool videoMatrixIsConvertible(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return true;
    default:
        return false;
    }
}

int assumedVideoMatrix(int width, int height)
{
    // Either dimension suffices: 1280 x 534 gets BT.709 by its width, 720 x 576 stays BT.601.
    return width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

int scalerColourMatrix(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    // BT470BG and SMPTE170M land here, as do unknown values.
    default:
        return SWS_CS_ITU601;
    }
}

}
