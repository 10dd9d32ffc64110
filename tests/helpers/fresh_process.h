// Runs a test's body in a new process of the test program that runs this
// test alone, for a test that needs process-wide state as only a fresh
// process has it, or whose body leaves behind what no fixture can put back
// (a whole game loaded by a fuzz target). The test program then gives the
// same verdicts run whole as one test a process. A failure inside is printed
// by the child and fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline void RunInFreshProcess(const std::function<void()>& body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // "threadsafe" starts the program anew instead of forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            // The child prints no results of its own: its failures go to
            // standard error, which the verdict shows.
            const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < result->total_part_count(); ++i) {
                const ::testing::TestPartResult& part = result->GetTestPartResult(i);
                if (part.failed()) {
                    std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                                 part.message());
                }
            }
            const bool failed = ::testing::Test::HasFailure();
            std::fflush(stdout);
            std::fflush(stderr);
            // No destructors of the program's state, but the cleanups
            // registered for a quick exit run (a fuzz target's temporary
            // home folder).
            std::quick_exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
