#pragma once

// Tests of what a user meets on a full disk or a read-only folder need such a
// disk. Root ignores folder permissions, and a test may not fill the real
// disk, so the test runs again in a process of its own inside a private user
// and mount namespace (util-linux's unshare), where it mounts small tmpfs
// file systems that only it sees and that vanish with it.

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <sys/mount.h>

namespace kivo::test {

inline constexpr const char* privateMountsVariable = "KIVO_TEST_PRIVATE_MOUNTS";

// Whether this process is the private run of the current test.
inline bool inPrivateMountNamespace()
{
    return std::getenv(privateMountsVariable) != nullptr;
}

// In the ordinary run: runs the current test again inside the namespace and
// reports its result here. A machine that refuses the namespace skips the
// test (fails it under CI).
inline void runInPrivateMountNamespace()
{
    const HelperRun probe = runHelperProcess(QStringLiteral("unshare"),
        { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("true") });
    SKIP_OR_FAIL_WITHOUT_PEER(probe.succeeded, ("a private mount namespace (unshare -rm: " + probe.error + ")").c_str());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(privateMountsVariable), QStringLiteral("1"));
    const HelperRun run = runHelperProcess(QStringLiteral("unshare"),
        { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name()) },
        environment);
    EXPECT_TRUE(run.succeeded) << run.output << run.error;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

// In the private run: mounts a fresh tmpfs of `bytes` (whole pages) at the
// existing folder `at`, read-only when asked, with room for at most `inodes`
// files and folders (its own root among them) when that is not 0. Throws
// std::system_error.
inline void mountPrivateTmpfs(const std::filesystem::path& at, std::size_t bytes, bool readOnly, std::size_t inodes = 0)
{
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (inodes != 0)
        options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "mount tmpfs at " + at.string());
}

// A private tmpfs for the life of the object: it is unmounted first, so that
// the folder it was mounted at can be removed with its parent afterwards.
class ScopedPrivateTmpfs {
public:
    ScopedPrivateTmpfs(std::filesystem::path at, std::size_t bytes, bool readOnly = false, std::size_t inodes = 0)
        : m_at(std::move(at))
    {
        mountPrivateTmpfs(m_at, bytes, readOnly, inodes);
    }
    ~ScopedPrivateTmpfs() { ::umount2(m_at.c_str(), MNT_DETACH); }
    ScopedPrivateTmpfs(const ScopedPrivateTmpfs&) = delete;
    ScopedPrivateTmpfs& operator=(const ScopedPrivateTmpfs&) = delete;

private:
    std::filesystem::path m_at;
};

}
