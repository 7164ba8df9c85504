#include "KivoEngines/Image/ImageConversionError.h"

#include "KivoEngines/EngineStrings.h"

namespace kivo {

ImageConversionError::ImageConversionError(Case errorCase, std::string fileName, const std::string& message)
    : Error(message)
    , m_case(errorCase)
    , m_fileName(std::move(fileName))
{
}

ImageConversionError ImageConversionError::unreadable(std::string fileName)
{
    auto message = engineMessageNamingFile("Could not read image", fileName);
    return ImageConversionError(Case::unreadable, std::move(fileName), message);
}

ImageConversionError ImageConversionError::encodeFailed(std::string fileName)
{
    auto message = engineMessageNamingFile("Could not encode image", fileName);
    return ImageConversionError(Case::encodeFailed, std::move(fileName), message);
}

}
