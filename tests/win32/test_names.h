// Names for the files and kernel objects the tests create. A per-run tag keeps
// two test runs in one directory or one Wine session apart.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace brellow {

inline std::string TestName(const char* kind) {
    static const std::string tag = std::to_string(std::random_device{}());
    return std::string("brellow_") + kind + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + tag;
}

}  // namespace brellow
