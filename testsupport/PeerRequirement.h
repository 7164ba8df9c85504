#pragma once

// Tests that check our output against a real peer (an X server, xclip, python3,
// ImageMagick, an encoder library...) cannot prove anything without it. On a
// developer's machine a missing peer skips the test; under CI (CI=true) it fails
// it, so a CI run can never pass with its peers missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace kivo::test {

// True when the environment says this is a CI run (CI=true or CI=1).
inline bool peersAreRequired()
{
    const char* value = std::getenv("CI");
    if (!value)
        return false;
    const std::string_view ci(value);
    return ci == "true" || ci == "TRUE" || ci == "True" || ci == "1";
}

inline std::string missingPeerMessage(std::string_view peer)
{
    return "needs " + std::string(peer) + (peersAreRequired() ? ", which CI must have (scripts/install-deps, scripts/test-session)" : "; skipped outside CI");
}

}

// Skips (outside CI) or fails (under CI=true) the current test when `available`
// is false; `peer` names what is missing. Use in a test body or SetUp, like GTEST_SKIP.
#define SKIP_OR_FAIL_WITHOUT_PEER(available, peer)                                 \
    if (available) {                                                               \
    } else if (::kivo::test::peersAreRequired())                                   \
        GTEST_FAIL() << ::kivo::test::missingPeerMessage(peer);                    \
    else                                                                           \
        GTEST_SKIP() << ::kivo::test::missingPeerMessage(peer)
