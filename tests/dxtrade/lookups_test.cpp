// Reading search answers and writing the subscription bodies.

#include <gtest/gtest.h>

#include "dxtrade/lookups.hpp"

namespace kelvaro::dxtrade {
namespace {

TEST(SearchAnswer, ReadsSuggestionsAndTheirIds) {
    // A numeric id becomes its decimal text and a string id is kept as is. A null or missing id
    // becomes nullopt. Unknown keys such as "extra" are ignored.
    auto read = read_search_answer(
        R"({"root":{"suggests":[{"id":12345,"name":"AAPL","description":"Apple","type":"STOCK","exchange":"XNAS",)"
        R"("tickSize":0.01,"extra":[1]},{"id":"x-1","name":"SPY"},{"id":null,"name":"N"},{"name":"M"}]}})");
    ASSERT_TRUE(read) << read.error().render();
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[0].id, "12345");
    EXPECT_EQ((*read)[0].tick_size, 0.01);
    EXPECT_EQ((*read)[0].exchange, "XNAS");
    EXPECT_EQ((*read)[1].id, "x-1");
    EXPECT_EQ((*read)[2].id, std::nullopt);
    EXPECT_EQ((*read)[3].id, std::nullopt);
}

TEST(SearchAnswer, EmptyShapesAreEmptyListsAndWrongTypesFail) {
    // A missing root, a missing suggests or an empty array all read as an empty list, not an
    // error.
    for (const char* empty : {"{}", R"({"root":{}})", R"({"root":{"suggests":[]}})"}) {
        auto read = read_search_answer(empty);
        ASSERT_TRUE(read) << empty;
        EXPECT_TRUE(read->empty()) << empty;
    }
    // A wrong type anywhere, such as a numeric name or an array root, fails like non-JSON does: an
    // Io error prefixed "Failed to read JSON: ".
    for (const char* bad : {R"({"root":{"suggests":[{"name":5}]}})", "<html>", R"({"root":[]})"}) {
        auto read = read_search_answer(bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error().kind(), model::ErrorKind::Io) << bad;
        EXPECT_TRUE(read.error().text().starts_with("Failed to read JSON: ")) << read.error().text();
    }
}

TEST(SubscriptionBodies, AreCompactInTheirOrder) {
    // Each symbol yields two entries, ORDER then COMPOSITE_REGIONAL. Keys inside each entry are
    // sorted, and an empty removal list is still written as [].
    EXPECT_EQ(depth_subscription_body({"A", "B"}, {}),
              R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"A"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"},)"
              R"({"modelFilter":"ORDER","symbol":"B"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"B"}],"symbolsToRemove":[]})");
    EXPECT_EQ(time_and_sale_subscription_body({}, {}), R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
    // The time-and-sale body lists symbols as plain strings rather than objects.
    EXPECT_EQ(time_and_sale_subscription_body({"A"}, {"B"}), R"({"symbolsToAdd":["A"],"symbolsToRemove":["B"]})");
}

}  // namespace
}  // namespace kelvaro::dxtrade
