// The session cookie jar: merging Set-Cookie headers and writing the Cookie
// header, and the cookie-name list used by the connect trace lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/cookie_jar.hpp"

namespace kelvaro::dxtrade {
namespace {

using Headers = std::vector<net::Header>;

// One row holds the response headers, the Cookie header the jar should then produce, and the count
// merge_from_response should return.
struct MergeCase {
    const char* name;
    Headers headers;
    std::string cookie_header;
    std::size_t set_cookie_count;
};

TEST(CookieJar, MergesSetCookieHeaders) {
    // Only headers named Set-Cookie count, in any letter case, and everything after the first ";"
    // is dropped. A piece without "=" still counts toward the total but stores nothing. Max-Age=0
    // is not a deletion. Cookies are written sorted by name with upper case first, as in Alpha,
    // beta, zeta.
    const MergeCase cases[] = {
        {"no headers", {}, "", 0},
        {"attributes are dropped",
         {{"Set-Cookie", "JSESSIONID=abc123; Path=/; Secure; HttpOnly; Expires=Wed, 21 Oct 2015 07:28:00 GMT"}},
         "JSESSIONID=abc123",
         1},
        {"header name in any case",
         {{"SET-COOKIE", "a=1"}, {"set-cookie", "b=2"}, {"sEt-CoOkIe", "c=3"}},
         "a=1; b=2; c=3",
         3},
        {"other headers do not count",
         {{"Cookie", "a=1"}, {"Set-Cookie2", "b=2"}, {"X-Set-Cookie", "c=3"}, {"Content-Type", "d=4"}},
         "",
         0},
        {"value keeps everything after the first =", {{"Set-Cookie", "token=a=b==; Secure"}}, "token=a=b==", 1},
        {"white space around name and value is removed",
         {{"Set-Cookie", " \tname  =  value \t; Path=/"}},
         "name=value",
         1},
        {"first piece without = is ignored", {{"Set-Cookie", "bogus; Path=/"}, {"Set-Cookie", "flag"}}, "", 2},
        {"the last of two same names wins", {{"Set-Cookie", "s=old"}, {"Set-Cookie", "s=new; Path=/"}}, "s=new", 2},
        {"a cleared cookie keeps its empty value", {{"Set-Cookie", "s=old"}, {"Set-Cookie", "s=; Max-Age=0"}}, "s=", 2},
        {"empty name is kept as given", {{"Set-Cookie", "=orphan"}}, "=orphan", 1},
        {"entries in name order",
         {{"Set-Cookie", "zeta=1"}, {"Set-Cookie", "Alpha=2"}, {"Set-Cookie", "beta=3"}},
         "Alpha=2; beta=3; zeta=1",
         3},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh jar, so no row sees another row's cookies.
        CookieJar jar;
        EXPECT_EQ(jar.merge_from_response(c.headers), c.set_cookie_count);
        EXPECT_EQ(jar.to_header_string(), c.cookie_header);
    }
}

TEST(CookieJar, LaterAnswersReplaceOnlyTheirOwnCookies) {
    // A response with no Set-Cookie changes nothing. A later value replaces only the cookie of the
    // same name, so csrf stays beside the renewed session cookie.
    CookieJar jar;
    EXPECT_TRUE(jar.empty());
    jar.merge_from_response({{"Set-Cookie", "JSESSIONID=one"}, {"Set-Cookie", "csrf=x"}});
    jar.merge_from_response({{"Content-Length", "0"}});
    jar.merge_from_response({{"set-cookie", "JSESSIONID=two; Path=/"}, {"Set-Cookie", "route=r1"}});
    EXPECT_FALSE(jar.empty());
    EXPECT_EQ(jar.to_header_string(), "JSESSIONID=two; csrf=x; route=r1");
}

// A request made with a copy of the jar brings back only what its answer
// set; cookies merged into the shared jar meanwhile (a session refresh) stay.
TEST(CookieJar, MergesOnlyTheChangesOfARequestMadeWithACopy) {
    CookieJar shared;
    shared.merge_from_response({{"Set-Cookie", "JSESSIONID=s1"}, {"Set-Cookie", "DXT_LAST_ACTIVITY=t1"}});
    const CookieJar before = shared;
    CookieJar after = before;
    after.merge_from_response({{"Set-Cookie", "ACCOUNT=a2"}, {"Set-Cookie", "JSESSIONID=s1"}});
    // Meanwhile the refresh renewed the session.
    shared.merge_from_response({{"Set-Cookie", "DXT_LAST_ACTIVITY=t2"}, {"Set-Cookie", "JSESSIONID=s2"}});

    // Only ACCOUNT differs between before and after, since JSESSIONID came back unchanged as s1.
    // So the count is 1, and the jar's newer s2 and t2 survive.
    EXPECT_EQ(shared.merge_changes(before, after), 1u);
    EXPECT_EQ(shared.to_header_string(), "ACCOUNT=a2; DXT_LAST_ACTIVITY=t2; JSESSIONID=s2");

    // Here renewed differs from before only in JSESSIONID, going from s1 to s3. That one change
    // counts as 1 and overwrites s2.
    CookieJar renewed = before;
    renewed.merge_from_response({{"Set-Cookie", "JSESSIONID=s3"}});
    EXPECT_EQ(shared.merge_changes(before, renewed), 1u);
    EXPECT_EQ(shared.to_header_string(), "ACCOUNT=a2; DXT_LAST_ACTIVITY=t2; JSESSIONID=s3")
        << "a cookie the request's answer changed replaces the jar's";
}

TEST(CookieNamesText, ListsNamesWithoutValues) {
    struct Case {
        const char* header;
        const char* names;
    };
    // Pieces are split on "; ", so "a=1;b=2" gives only a, and each name is cut at its first "=".
    // A piece without "=" is all name. Names are quoted with an embedded quote escaped. An empty
    // header still lists one empty name.
    const Case cases[] = {
        {"", R"([""])"},
        {"a=1", R"(["a"])"},
        {"JSESSIONID=secret-value; csrf=token=x", R"(["JSESSIONID", "csrf"])"},
        {"flag", R"(["flag"])"},
        {"a=1;b=2", R"(["a"])"},
        {"=v; b=", R"(["", "b"])"},
        {"q\"uote=1", R"(["q\"uote"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(cookie_names_text(c.header), c.names);
    }
}

// An empty jar writes an empty header, which lists as one empty name, not as an empty list.
TEST(CookieNamesText, OfAnEmptyJar) { EXPECT_EQ(cookie_names_text(CookieJar().to_header_string()), R"([""])"); }

}  // namespace
}  // namespace kelvaro::dxtrade
