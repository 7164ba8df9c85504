#pragma once

#include "KivoCore/FileItem.h"

#include <functional>
#include <vector>

namespace kivo {

// What the float action needs of the float shelf: add items (it keeps those it
// does not hold yet) and show its panel. Main thread only.
class FloatShelfAccess {
public:
    virtual ~FloatShelfAccess() = default;
    virtual void add(const std::vector<FileItem>& items) = 0;
    virtual void show() = 0;

    // The process-wide shelf, made on first use by the maker the shelf
    // registers when the program starts; none until one is registered.
    static FloatShelfAccess* shared();
    static void registerShared(std::function<FloatShelfAccess&()> maker);
};

}
