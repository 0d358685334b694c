// Table tests name each row: a parameterised test takes its row's `name` for its own name, and
// the row's PrintTo prints that name, so that test names stay the same from build to build.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace kem::test {

// For INSTANTIATE_TEST_SUITE_P: names the test after its row's `name`.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

}  // namespace kem::test
