/*
 * Builds each conversion error from the image tools' error of the matching case, copying its
 * message and its payload, so a new case needs a factory that pairs the two.
 */
#include "KivoEngines/Image/ImageConversionError.h"

#include "KivoEngines/Image/ImageToolError.h"

namespace kivo {

ImageConversionError::ImageConversionError(Case errorCase, const ImageToolError& sameCase)
    : Error(sameCase.message())
    , m_case(errorCase)
    , m_fileName(sameCase.payload())
{
}

ImageConversionError ImageConversionError::unreadable(std::string fileName)
{
    return ImageConversionError(Case::unreadable, ImageToolError::unreadable(std::move(fileName)));
}

ImageConversionError ImageConversionError::encodeFailed(std::string fileName)
{
    return ImageConversionError(Case::encodeFailed, ImageToolError::encodeFailed(std::move(fileName)));
}

}
