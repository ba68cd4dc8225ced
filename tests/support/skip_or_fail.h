#pragma once

#include <gtest/gtest.h>

// For a test that cannot run on this machine (a locale that cannot be made,
// a file system without sparse files): it skips, saying why, where a
// developer builds by hand; in a build that must run every test
// (QMX42R_REQUIRE_ALL_TESTS, set by scripts/test) it fails instead, so that
// a machine that lost the means to run it does not pass quietly. Stream the
// reason into it: QMX42R_SKIP_OR_FAIL() << "why".
#ifdef QMX42R_REQUIRE_ALL_TESTS
#define QMX42R_SKIP_OR_FAIL() FAIL() << "cannot run here, and this build requires every test to run: "
#else
#define QMX42R_SKIP_OR_FAIL() GTEST_SKIP() << "skipped (a build with QMX42R_REQUIRE_ALL_TESTS=ON fails here): "
#endif
