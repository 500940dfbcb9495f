// A test whose tool is missing (a program, a package's data, root) fails where CI is set, since
// CI installs everything the tests need, and is skipped elsewhere; either way it says why.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#define FAIL_IN_CI_ELSE_SKIP(why)                                                                  \
    do {                                                                                           \
        const std::string missingWhy = (why);                                                      \
        if (std::getenv("CI") != nullptr)                                                          \
            FAIL() << missingWhy;                                                                  \
        GTEST_SKIP() << missingWhy;                                                                \
    } while (0)
