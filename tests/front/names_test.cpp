#include "front/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace polyref::front {
namespace {

TEST(Names, EveryKindAndMarkHasANameOfItsOwn) {
    std::set<std::string_view> names;
    for (const ErrorKind kind : error_kinds) {
        EXPECT_NE(to_string(kind), "unknown");
        names.insert(to_string(kind));
    }
    EXPECT_EQ(names.size(), error_kinds.size());
    for (std::size_t bit = 0; bit != mark_names.size(); ++bit) {
        EXPECT_EQ(static_cast<unsigned>(mark_names[bit].mark), 1U << bit) << "bit order";
        EXPECT_EQ(to_string(mark_names[bit].mark), mark_names[bit].name);
    }
    EXPECT_EQ(marks_of(0), std::vector<std::string_view>{});
    EXPECT_EQ(marks_of(2 | 4 | 64),
              (std::vector<std::string_view>{"rough", "acute", "iota_subscript"}));
}

struct ListedKey {
    std::string key;
    KeyRole role;
    std::string_view text;
    std::string_view other_text;
    Mark mark;
};

// A few keys of each role, as the engine's tables define them.
TEST(KeyListing, HoldsEachKeyWithWhatItWrites) {
    const std::vector<KeyListing> keys = key_listing();
    const ListedKey expected[] = {
        {"a", KeyRole::letter, "&alpha;", {}, {}},
        {"J", KeyRole::letter, "&#x3f9;", {}, {}},
        {"&", KeyRole::letter, "&kappa;&alpha;&#x1f76;", {}, {}},
        {"s", KeyRole::sigma, "&sigma;", "&sigmaf;", {}},
        {"/", KeyRole::mark, {}, {}, Mark::acute},
        {"|", KeyRole::mark, {}, {}, Mark::iota_subscript},
        {"[[", KeyRole::doubling, "&#x301A;", {}, {}},
        {"--", KeyRole::doubling, "&ndash;", {}, {}},
        {"\"", KeyRole::quotation, "&ldquo;", "&rdquo;", {}},
    };
    for (const ListedKey& want : expected) {
        const auto found = std::find_if(keys.begin(), keys.end(),
                                        [&](const KeyListing& key) { return key.key == want.key; });
        ASSERT_NE(found, keys.end()) << want.key;
        EXPECT_EQ(found->role, want.role) << want.key;
        EXPECT_EQ(found->text, want.text) << want.key;
        EXPECT_EQ(found->other_text, want.other_text) << want.key;
        EXPECT_EQ(found->mark, want.mark) << want.key;
    }
    // 52 letters but `s`, four signs, seven marks, five doubling keys, sigma, the quotation mark.
    EXPECT_EQ(keys.size(), 51U + 4U + 7U + 5U + 1U + 1U);
    for (const char absent : {'$', ' ', '1', '.'}) {
        EXPECT_TRUE(std::none_of(keys.begin(), keys.end(), [&](const KeyListing& key) {
            return key.key == std::string(1, absent);
        })) << absent;
    }
}

}  // namespace
}  // namespace polyref::front
