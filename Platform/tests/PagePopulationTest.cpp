#include "Platform/PagePopulation.h"
#include "Platform/tests/FreshPages.h"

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

bool pagePopulationKnown()
{
    test::FreshPages probe(1);
    return PagePopulation::populateForWriting(probe.data, probe.bytes);
}

}

// The helper asks the system for every page the range touches, the partial
// first and last ones included, and for no other; the pages are then there
// before anything wrote to them.
TEST(PagePopulation, FaultsInExactlyThePagesTheRangeTouches)
{
    SKIP_OR_FAIL_WITHOUT_PEER(pagePopulationKnown(), "a kernel with MADV_POPULATE_WRITE (Linux 5.14)");
    test::FreshPages mapping(8);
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
        test::FreshPages mapping(4);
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
