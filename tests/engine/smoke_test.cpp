#include <gtest/gtest.h>

#include "engine/memory_conversion.hpp"

namespace polyref {
namespace {

TEST(Smoke, ConvertsAPassage) {
    ConversionState state;
    const auto result = convert_in_memory(state, "<p>$</as$\n");
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.output, "<p>&#x1f05;&sigmaf;\r\n");
}

}  // namespace
}  // namespace polyref
