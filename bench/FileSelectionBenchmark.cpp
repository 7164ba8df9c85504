// File selection figures: how long the histogram of a large selection takes,
// for the worst case (every item a GIF, so every item is a sort of its own)
// and the common one (one extension). Goal: linear in the items; 20,000 GIFs
// well under a second (the list look-up it replaced took 5.1 s).
//
//   FileSelectionBenchmark [items]
#include "KivoCore/Files/FileSelection.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace kivo;
using Clock = std::chrono::steady_clock;

namespace {

double histogramMilliseconds(int count, const char* extension)
{
    std::vector<FileItem> items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        items.emplace_back(QUrl::fromLocalFile(QString("/in/file %1.%2").arg(i).arg(QLatin1String(extension))), FileKind::image, 100);
    auto started = Clock::now();
    FileSelection selection(std::move(items));
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::cerr << "  (" << selection.histogram().size() << " entries)\n";
    return elapsed;
}

}

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::cout << count << " GIFs, one entry each: " << histogramMilliseconds(count, "gif") << " ms\n";
    std::cout << count << " PNGs, one entry: " << histogramMilliseconds(count, "png") << " ms\n";
    return 0;
}
