/*
 * Keeps one maker function for the whole process and calls it on every request for the shelf, so
 * making the shelf only once is up to the maker.
 */
#include "KivoActions/FloatShelfAccess.h"

#include "Platform/MainThread.h"

namespace kivo {

namespace {
std::function<FloatShelfAccess&()>& floatShelfMaker()
{
    static std::function<FloatShelfAccess&()> maker;
    return maker;
}
}

FloatShelfAccess* FloatShelfAccess::shared()
{
    MainThread::assertCurrent();
    auto& maker = floatShelfMaker();
    return maker ? &maker() : nullptr;
}

void FloatShelfAccess::registerShared(std::function<FloatShelfAccess&()> maker)
{
    MainThread::assertCurrent();
    floatShelfMaker() = std::move(maker);
}

}
