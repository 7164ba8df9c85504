// The lazily loaded sample library: absent until the first call, every
// argument shape passed through the resolver untouched on a first call,
// threads racing to the first call, a missing library ending the program with
// its name, and the stub generator refusing data and checking the link.
//
// A first call happens once per process, so each case that needs one runs in
// a fresh copy of this program (a death test in the "threadsafe" style starts
// the program anew) and reports a wrong result on stderr with a non-zero exit.

#include "LazySample.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

bool sampleLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("liblazysample.so") != std::string::npos)
            return true;
    return false;
}

// Runs `check` in a fresh process: its first calls there are first calls.
// `check` returns an empty string when all is right, else what went wrong.
void expectInFreshProcess(const std::function<std::string()>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problem = check();
            if (!problem.empty())
                std::fprintf(stderr, "%s\n", problem.c_str());
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string expectEqual(const std::string& what, double got, double want)
{
    if (got == want)
        return {};
    return what + ": got " + std::to_string(got) + ", want " + std::to_string(want);
}

struct LazyCallCase {
    const char* name;
    std::function<std::string()> call;
};

const std::vector<LazyCallCase>& lazyCallCases()
{
    static const std::vector<LazyCallCase> cases {
        { "six integers in registers, two on the stack", [] {
             return expectEqual("weigh8", double(lazy_sample_weigh8(1, 10, 100, 1000, 10000, 100000, 1000000, 10000000)),
                 1 + 20 + 300 + 4000 + 50000 + 600000 + 7000000 + 80000000.0);
         } },
        { "ten doubles among seven integers", [] {
             const double got = lazy_sample_weigh_mixed(1, 0.5, 2, 0.25, 3, 0.125, 4, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 5, 6, 7);
             const double want = (0.5 + 2 * 0.25 + 3 * 0.125 + 4 * 1.5 + 5 * 2.5 + 6 * 3.5 + 7 * 4.5 + 8 * 5.5 + 9 * 6.5 + 10 * 7.5)
                 + (1 + 20.0 * 2 + 300.0 * 3 + 4000.0 * 4 + 50000.0 * 5 + 600000.0 * 6 + 7000000.0 * 7);
             return expectEqual("weigh_mixed", got, want);
         } },
        { "variadic with integers, doubles and a string", [] {
             char text[128] = {};
             const int written = lazy_sample_format(text, sizeof text, "%d %.3f %s %ld %.1f %.2f %.2f %.2f %.2f %.2f %.2f %.2f",
                 -5, 3.25, "word", 123456789012L, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
             const std::string want = "-5 3.250 word 123456789012 0.5 1.00 2.00 3.00 4.00 5.00 6.00 7.00";
             if (text != want || written != int(want.size()))
                 return "format: got \"" + std::string(text) + "\" (" + std::to_string(written) + "), want \"" + want + "\"";
             return std::string();
         } },
        { "a structure returned through memory", [] {
             const LazySampleTriple triple = lazy_sample_triple(21, 4.5);
             if (triple.a != 21 || triple.b != 42 || triple.c != 45)
                 return "triple: got " + std::to_string(triple.a) + " " + std::to_string(triple.b) + " " + std::to_string(triple.c);
             return std::string();
         } },
    };
    return cases;
}

}

TEST(LazyLibrary, IsLoadedAtTheFirstCallNotAtStart)
{
    expectInFreshProcess([] {
        if (sampleLibraryMapped())
            return std::string("liblazysample.so is mapped before any call");
        const long got = lazy_sample_identity(5);
        if (!sampleLibraryMapped())
            return std::string("liblazysample.so is not mapped after the first call");
        return expectEqual("identity", double(got), 5);
    });
}

TEST(LazyLibrary, FirstCallsPassEveryArgumentShapeThrough)
{
    for (const LazyCallCase& lazyCase : lazyCallCases()) {
        SCOPED_TRACE(lazyCase.name);
        // The first call binds; the second goes straight to the library.
        expectInFreshProcess([&] {
            const std::string first = lazyCase.call();
            return first.empty() ? lazyCase.call() : "first call: " + first;
        });
    }
}

TEST(LazyLibrary, EightThreadsMakingTheFirstCallsAtOnceAllGetTheirResults)
{
    expectInFreshProcess([] {
        constexpr int threadCount = 8;
        std::latch start(threadCount);
        std::array<std::string, threadCount> problems;
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Half take one function, half another of the same library:
                // one load, two bindings, all racing.
                problems[i] = i % 2 == 0
                    ? expectEqual("identity", double(lazy_sample_identity(i * 1000)), i * 1000)
                    : expectEqual("weigh8", double(lazy_sample_weigh8(i, i, i, i, i, i, i, i)), 36.0 * i);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        std::string all;
        for (const std::string& problem : problems)
            all += problem.empty() ? "" : problem + "\n";
        return all;
    });
}

TEST(LazyLibrary, AMissingLibraryEndsTheProgramNamingIt)
{
    EXPECT_EXIT(lazy_gone_answer(), ::testing::ExitedWithCode(127),
        "error while loading shared libraries: cannot load liblazygone-absent\\.so\\.1 \\(needed for lazy_gone_answer\\)");
}

namespace {

struct LazyGeneratorRun {
    int status;
    std::string output;
};

// Runs a command line and keeps its exit status and output (stderr included).
LazyGeneratorRun runLazyCommand(const std::string& commandLine)
{
    const std::string command = commandLine + " 2>&1";
    LazyGeneratorRun run { -1, {} };
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        run.output += buffer.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

LazyGeneratorRun runLazyGenerator(const std::string& arguments)
{
    return runLazyCommand(std::string(LAZY_TEST_PYTHON) + " " + LAZY_TEST_GENERATOR + " " + arguments);
}

}

TEST(LazyLibraryStubs, ProgramsTheStubsCannotServeAreRefused)
{
    struct LazyRefusalCase {
        const char* program;
        std::vector<std::string> named; // in the message
        std::vector<std::string> notNamed;
    };
    const LazyRefusalCase cases[] = {
        // Data cannot be reached through a jump; the function it also takes
        // would be fine, so only the data is named.
        { LAZY_TEST_DATA_USER,
            { "lazy_sample_counter (OBJECT) from liblazysample.so", "lazy_sample_tls (TLS) from liblazysample.so" },
            { "lazy_sample_identity", "lazy_sample_weigh8" } },
        // The program takes lazy_sample_identity from a library the loader
        // searches first: a stub would call the sample library's instead.
        { LAZY_TEST_SHADOW_USER, { "lazy_sample_identity from liblazysample.so is also in", "liblazyshadow.so" },
            { "lazy_sample_weigh8" } },
    };
    for (const LazyRefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.program);
        const std::string output = ::testing::TempDir() + "/lazy-refused-stubs.S";
        std::remove(output.c_str());
        const LazyGeneratorRun run = runLazyGenerator(std::string("--program ") + refusal.program
            + " --library " + LAZY_TEST_SAMPLE_LIBRARY + " --output " + output);
        EXPECT_EQ(run.status, 2) << run.output;
        for (const std::string& text : refusal.named)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in:\n" << run.output;
        for (const std::string& text : refusal.notNamed)
            EXPECT_EQ(run.output.find(text), std::string::npos) << text << " in:\n" << run.output;
        EXPECT_FALSE(std::ifstream(output).good()) << "stubs written despite the refusal";
    }
}

TEST(LazyLibraryStubs, TheLinkCheckSeesWhetherTheLibraryIsStillNeeded)
{
    const std::string library = std::string(" --library ") + LAZY_TEST_SAMPLE_LIBRARY;
    const LazyGeneratorRun lazy = runLazyGenerator(std::string("--check-needed ") + LAZY_TEST_PROGRAM + library);
    EXPECT_EQ(lazy.status, 0) << lazy.output;
    const LazyGeneratorRun eager = runLazyGenerator(std::string("--check-needed ") + LAZY_TEST_EAGER_PROGRAM + library);
    EXPECT_EQ(eager.status, 3) << eager.output;
    EXPECT_NE(eager.output.find("still needs liblazysample.so"), std::string::npos) << eager.output;
}

TEST(LazyLibraryStubs, BothLinkStepsLeaveADataLibraryAndWhatItLoadsLinkedAndServeTheOtherLazily)
{
    // The same program through the test binaries' one-step link and through
    // the program's stub step: a library it takes data from stays linked as
    // usual, so does the one that library loads itself (it comes at start
    // anyway), and only the absent one is served lazily.
    struct LazyLinkedLibrary {
        const char* library;
        int checkStatus; // of --check-needed: 3 still needed, 0 not
    };
    const LazyLinkedLibrary libraries[] = {
        { LAZY_TEST_SAMPLE_LIBRARY, 3 }, { LAZY_TEST_DEP_LIBRARY, 3 }, { LAZY_TEST_GONE_LIBRARY, 0 }
    };
    for (const char* program : { LAZY_TEST_LINKED_USER, LAZY_TEST_DATA_PROGRAM }) {
        SCOPED_TRACE(program);
        for (const LazyLinkedLibrary& linked : libraries) {
            SCOPED_TRACE(linked.library);
            const LazyGeneratorRun run = runLazyGenerator(std::string("--check-needed ") + program
                + " --library " + linked.library);
            EXPECT_EQ(run.status, linked.checkStatus) << run.output;
        }
        std::ifstream listed(std::string(program) + "_lazy_libraries.txt");
        const std::string list((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
        EXPECT_EQ(list, "liblazygone-absent.so.1\n");

        // It starts without the absent library, reads the linked one's data, and
        // reaches the absent one only through its stub, at the call.
        const LazyGeneratorRun start = runLazyCommand(program);
        EXPECT_EQ(start.status, 0) << start.output;
        const LazyGeneratorRun call = runLazyCommand(std::string(program) + " call");
        EXPECT_EQ(call.status, 127) << call.output;
        EXPECT_NE(call.output.find("cannot load liblazygone-absent.so.1 (needed for lazy_gone_answer)"), std::string::npos)
            << call.output;
    }
}
