#pragma once

#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include <gtest/gtest.h>

#include <QtCore/QRectF>

#include <filesystem>
#include <string>

namespace kivo::test {

// A review of a 1920 x 1080, 10 s, 30 fps recording that the review owns
// (so nothing reads the file until an export), lying in the test's `folder`
// as a fresh recording lies in the app's recordings folder: its edits are
// rendered beside it, into `recordingOverlayEditsFolder(folder)`.
inline RecordingReviewModel::Setup recordingOverlayTestSetup(Defaults& defaults, const std::filesystem::path& folder)
{
    return { folder / "review.mp4", true, &defaults,
        VideoSourceInfo(MediaTime(10, 1), QSizeF(1920, 1080), MediaTime(1, 30), false, fourCharCode("avc1"), 0, 1e6), nullptr,
        nullptr, {} };
}

// Where the review of recordingOverlayTestSetup renders its edits.
inline std::filesystem::path recordingOverlayEditsFolder(const std::filesystem::path& folder)
{
    return folder / "Edits";
}

inline void expectOverlayRectNear(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    constexpr double tolerance = 1e-9;
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << what;
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << what;
}

}
