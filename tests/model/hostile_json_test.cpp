// Hostile input through the whole reading path of a pushed message:
// parse_json_strict, then the order, position and instrument list readers.
// Every input must end in a value or an Error::json, never in a crash (the
// sanitizer build runs these too).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/json_strict.hpp"
#include "model/records_json.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::model {
namespace {

using nlohmann::json;

// Binary mode keeps every byte of the corpus file as it is, with no newline translation.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A success passes without checks; a failure must be of the Json kind and carry some text.
template <class T>
void expect_value_or_json_error(const Result<T>& result, const std::string& what) {
    if (!result) {
        EXPECT_EQ(result.error().kind(), ErrorKind::Json) << what;
        EXPECT_FALSE(result.error().text().empty()) << what;
    }
}

// Runs every list reader over the value and uses what they return, the way
// the rest of the program would (written to the journal, compared, copied).
Result<std::vector<Order>> read_all_ways(const json& value, const std::string& what) {
    // Only the orders result is returned, since the callers check whether orders were read. The
    // position and instrument readers only have to end in a value or a Json error.
    auto orders = orders_from_json(value);
    expect_value_or_json_error(orders, what);
    if (orders) {
        for (const Order& order : *orders) {
            // Serializing and copying each order uses what the reader built, so a broken value
            // would show up here or under the sanitizers.
            EXPECT_FALSE(order_to_json(order).empty());
            const Order copy = order;
            EXPECT_EQ(copy, order);
        }
    }
    expect_value_or_json_error(positions_from_json(value), what);
    expect_value_or_json_error(instruments_from_json(value), what);
    return orders;
}

Result<std::vector<Order>> orders_of(const std::string& text) {
    const auto parsed = parse_json_strict(text);
    // A strict parse failure is returned unchanged, so callers see its Json error text.
    if (!parsed) return std::unexpected(parsed.error());
    return orders_from_json(*parsed);
}

TEST(HostileJson, CorpusFilesEndAsTheirNameSays) {
    const std::filesystem::path folder = std::filesystem::path(test::corpus_dir()) / "json";
    int files = 0;
    // The filename prefix decides what is expected. syntax- files must fail both here and in the
    // library's accept. dup- files must fail with the duplicate key message. Every other file must
    // parse, and its orders must read exactly when the name starts with ok-.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        ++files;
        const auto parsed = parse_json_strict(text);
        expect_value_or_json_error(parsed, name);
        if (name.starts_with("syntax-")) {
            ASSERT_FALSE(parsed.has_value()) << name;
            EXPECT_FALSE(json::accept(text)) << name;
        } else if (name.starts_with("dup-")) {
            ASSERT_FALSE(parsed.has_value()) << name;
            EXPECT_TRUE(parsed.error().text().starts_with("duplicate key `")) << name << ": " << parsed.error().text();
        } else {
            ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().text();
            const auto orders = read_all_ways(*parsed, name);
            EXPECT_EQ(orders.has_value(), name.starts_with("ok-")) << name;
        }
    }
    // The lower bound keeps an empty or missing corpus folder from passing with nothing checked.
    EXPECT_GE(files, 30);
}

TEST(HostileJson, DeepNestingIsRefused) {
    constexpr std::size_t kDepth = 100'000;
    // The inputs are an unclosed array, arrays that do close, nested objects, and deep nesting
    // under an order field. All must be refused at the depth limit rather than read.
    const std::string inputs[] = {
        std::string(kDepth, '['),
        std::string(kDepth, '[') + std::string(kDepth, ']'),
        [] {
            std::string text;
            for (std::size_t i = 0; i < kDepth; ++i) text += R"({"a":)";
            return text + "1" + std::string(kDepth, '}');
        }(),
        "[{\"instruments\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}]",
    };
    for (const std::string& text : inputs) {
        const auto parsed = parse_json_strict(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_TRUE(parsed.error().text().starts_with("nesting deeper than 256 levels at byte "))
            << parsed.error().text();
    }
}

TEST(HostileJson, NestingAtTheLimitIsKeptAndUsable) {
    // The list and the order take two levels; the instrument map takes the rest.
    const std::size_t inner = kMaxJsonDepth - 2;
    const std::string text =
        R"([{"orderId":1,"instruments":)" + std::string(inner, '[') + std::string(inner, ']') + "}]";
    const auto parsed = parse_json_strict(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    const auto orders = read_all_ways(*parsed, "deep instruments");
    ASSERT_TRUE(orders.has_value());
    ASSERT_TRUE(orders->front().instruments.has_value());
    // The kept instrument value dumps compactly, so it must match the brackets it was read from.
    EXPECT_EQ(orders->front().instruments->dump(), std::string(inner, '[') + std::string(inner, ']'));
}

TEST(HostileJson, HugeNumbersAreReadOrRefused) {
    const std::string many_digits = "1" + std::string(5000, '0');
    const std::string tiny = "0." + std::string(5000, '0') + "1";
    struct Case {
        std::string text;
        bool parses;
        bool orders_read;
    };
    // A value beyond double range, such as 1e400 or a 1 with 5000 zeros, is refused by the parser.
    // An underflowing fraction is read. A 23-digit orderId is read. Fields such as version and
    // createdTime parse, but the order reader refuses values just outside the 64-bit integer
    // range.
    const Case cases[] = {
        {R"([{"orderId":1e400}])", false, false},
        {R"([{"limitPrice":-1e400}])", false, false},
        {"[{\"orderId\":" + many_digits + "}]", false, false},
        {"[{\"quantity\":" + tiny + "}]", true, true},
        {R"([{"orderId":99999999999999999999999}])", true, true},
        {R"([{"version":99999999999999999999999}])", true, false},
        {R"([{"version":-9223372036854775809}])", true, false},
        {R"([{"createdTime":18446744073709551616}])", true, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json_strict(c.text);
        // substr keeps messages for the 5000-digit inputs short.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.text.substr(0, 60);
        if (!parsed) continue;
        EXPECT_EQ(read_all_ways(*parsed, c.text).has_value(), c.orders_read) << c.text.substr(0, 60);
    }
    const auto id = orders_of(R"([{"orderId":99999999999999999999999}])");
    ASSERT_TRUE(id.has_value());
    // The oversized id is read as a floating value, and its text becomes "1e+23".
    EXPECT_EQ(id->front().orderId, "1e+23");
}

TEST(HostileJson, LongStringsAndWideObjectsAreRead) {
    // The 16 MiB string must come through at full length.
    const std::string long_text(16 * 1024 * 1024, 'A');
    const auto long_value = orders_of(R"([{"account":")" + long_text + R"("}])");
    ASSERT_TRUE(long_value.has_value());
    EXPECT_EQ(long_value->front().account->size(), long_text.size());

    // 200,000 distinct keys in one object, then the same with one repeat at the end.
    std::string wide = R"([{"orderId":"w")";
    // Every key is distinct, so the object is valid apart from its size.
    for (int i = 0; i < 200'000; ++i) wide += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    const auto wide_orders = orders_of(wide + "}]");
    ASSERT_TRUE(wide_orders.has_value());
    EXPECT_EQ(wide_orders->front().orderId, "w");
    const auto repeated = parse_json_strict(wide + R"(,"k7":0}])");
    ASSERT_FALSE(repeated.has_value());
    // The offset counts bytes from the start of the text: the repeated key begins two bytes past
    // the end of wide, after the comma and its opening quote.
    EXPECT_EQ(repeated.error().text(), "duplicate key `k7` at byte " + std::to_string(wide.size() + 2));

    std::string many = "[";
    // Each empty object is read as an order of its own, so 100,000 orders come back.
    for (int i = 0; i < 100'000; ++i) many += i == 0 ? "{}" : ",{}";
    const auto many_orders = orders_of(many + "]");
    ASSERT_TRUE(many_orders.has_value());
    EXPECT_EQ(many_orders->size(), 100'000u);
}

// Random damage to a realistic body: whatever the strict reader accepts, the
// library accepts too and reads to the same value.
TEST(HostileJson, DamagedBodiesAgreeWithTheLibrary) {
    const std::string body = R"([{"account":"ACC-1","orderId":17001,"orderCode":"gwt-uid-3-7","version":2,)"
                             R"("type":"LIMIT","instrument":"AAPL","status":"WORKING","finalStatus":false,)"
                             R"("legs":[{"instrument":"AAPL","price":187.5,"quantity":100}],"quantity":100,)"
                             R"("limitPrice":187.5,"instruments":{"AAPL":{"precision":2}},"createdTime":1709303400000},)"
                             R"({"uid":"P-1","positionKey":{"instrumentId":3001,"positionCode":"x"},"cost":-1.5,)"
                             R"("symbol":"AAPL","precision":4,"additionalFields":{"a":"b"}}])";
    // Edits draw from structural characters, digits, letters of the literals, whitespace, and
    // control and high bytes, so they can break the syntax, the numbers or the UTF-8.
    const std::string specials = "{}[]\",:\\0123456789-+.eE \t\ntrufalsn\x01\x7f\x80\xbf\xc3\xe2\xf0\xff";
    // The fixed seed makes every run apply the same edits, so a failure can be reproduced.
    std::mt19937 random(7);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = body;
        const int edits = 1 + static_cast<int>(random() % 4);
        // The emptiness check keeps random() % text.size() from dividing by zero after deletions.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            const char c = specials[random() % specials.size()];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
            }
        }
        const auto parsed = parse_json_strict(text);
        expect_value_or_json_error(parsed, text);
        if (!parsed) continue;
        ++accepted;
        // Whatever the strict reader accepts, the library must accept too and parse to an equal
        // value.
        ASSERT_TRUE(json::accept(text)) << text;
        EXPECT_EQ(*parsed, json::parse(text)) << text;
        read_all_ways(*parsed, text);
    }
    // More than 100 accepted bodies shows the agreement checks ran, rather than every edit
    // breaking the body.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kelvaro::model
