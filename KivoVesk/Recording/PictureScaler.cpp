/*
 * Holds one swscale context and sets it up again only when the requested setup differs from the
 * last one that worked.
 */
#include "KivoVesk/Recording/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kivo {

PictureScaler::~PictureScaler()
{
    sws_freeContext(m_context);
}

SwsContext* PictureScaler::prepare(const PictureScalerSetup& setup)
{
    if (m_context && setup == m_setup)
        return m_context;
    // The old context may be freed here, so a pointer from an earlier call must not be used after
    // a change of setup.
    m_context = sws_getCachedContext(m_context, setup.sourceWidth, setup.sourceHeight, static_cast<AVPixelFormat>(setup.sourceFormat),
        setup.targetWidth, setup.targetHeight, static_cast<AVPixelFormat>(setup.targetFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context)
        return nullptr;
    // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point: neither is altered.
    sws_setColorspaceDetails(m_context, sws_getCoefficients(setup.sourceMatrix), setup.sourceFullRange ? 1 : 0,
        sws_getCoefficients(setup.targetMatrix), setup.targetFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    m_setup = setup;
    return m_context;
}

}
