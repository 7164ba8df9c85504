#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace kivo::test {

// Fresh private pages that nothing has touched yet: none is resident until
// something does.
struct FreshPages {
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t bytes;
    unsigned char* data;

    explicit FreshPages(std::size_t pages)
        : bytes(pages * page)
        , data(static_cast<unsigned char*>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~FreshPages() { ::munmap(data, bytes); }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    // Which pages the system holds now, from mincore(2).
    std::vector<bool> resident() const
    {
        std::vector<unsigned char> flags(bytes / page);
        if (::mincore(data, bytes, flags.data()) != 0)
            return {};
        std::vector<bool> pages;
        for (unsigned char flag : flags)
            pages.push_back(flag & 1);
        return pages;
    }
};

}
