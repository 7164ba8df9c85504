#include "Platform/PagePopulation.h"

#include "testsupport/PeerRequirement.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace kivo;

namespace {

// Fresh private pages that nothing has touched yet: none is resident.
struct PagePopulationMapping {
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t bytes;
    unsigned char* data;

    explicit PagePopulationMapping(std::size_t pages)
        : bytes(pages * page)
        , data(static_cast<unsigned char*>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~PagePopulationMapping() { ::munmap(data, bytes); }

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

bool pagePopulationKnown()
{
    PagePopulationMapping probe(1);
    return PagePopulation::populateForWriting(probe.data, probe.bytes);
}

}

// The helper asks the system for every page the range touches, the partial
// first and last ones included, and for no other; the pages are then there
// before anything wrote to them.
TEST(PagePopulation, FaultsInExactlyThePagesTheRangeTouches)
{
    SKIP_OR_FAIL_WITHOUT_PEER(pagePopulationKnown(), "a kernel with MADV_POPULATE_WRITE (Linux 5.14)");
    PagePopulationMapping mapping(8);
    ASSERT_NE(mapping.data, MAP_FAILED);
    ASSERT_EQ(mapping.resident(), std::vector<bool>(8, false));

    // From the middle of page 2 to the middle of page 5.
    EXPECT_TRUE(PagePopulation::populateForWriting(mapping.data + 2 * mapping.page + 100, 3 * mapping.page));
    EXPECT_EQ(mapping.resident(), (std::vector<bool> { false, false, true, true, true, true, false, false }));
}

// Where the system refuses, whatever the reason, the call says so, leaves
// errno as it was and the memory as it was: the pages still fault in on
// first write and hold what is written.
TEST(PagePopulation, RefusalLeavesMemoryAndErrnoAsTheyWere)
{
    struct Case {
        const char* what;
        int error;
    };
    const Case cases[] = {
        { "a kernel before 5.14 (unknown advice)", EINVAL },
        { "no memory to spare", ENOMEM },
        { "a mapping that cannot be written", EFAULT },
        { "a locked-down system", EPERM },
        { "interrupted", EINTR },
    };
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.what);
        PagePopulationMapping mapping(4);
        ASSERT_NE(mapping.data, MAP_FAILED);
        std::vector<std::pair<std::uintptr_t, std::size_t>> asked;
        const PagePopulation::ScopedAdvice refuse([&](void* address, std::size_t bytes) {
            asked.emplace_back(reinterpret_cast<std::uintptr_t>(address), bytes);
            errno = refusal.error;
            return -1;
        });
        errno = 0;
        EXPECT_FALSE(PagePopulation::populateForWriting(mapping.data + 10, 2 * mapping.page));
        EXPECT_EQ(errno, 0);
        // Asked once, for whole pages: pages 0 to 2.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, reinterpret_cast<std::uintptr_t>(mapping.data));
        EXPECT_EQ(asked[0].second, 2 * mapping.page + 10);
        EXPECT_EQ(mapping.resident(), std::vector<bool>(4, false));
        std::memset(mapping.data, 0x5a, mapping.bytes);
        EXPECT_EQ(mapping.data[mapping.bytes - 1], 0x5a);
    }
}
