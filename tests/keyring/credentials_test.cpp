// The credential store against a real gnome-keyring on a private bus: what
// load and save do, and that the items are the ones secret-tool sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/credentials.hpp"
#include "keyring/child_process.hpp"
#include "keyring/keyring_gate.hpp"
#include "keyring/private_session.hpp"

namespace kelvaro::keyring_test {
namespace {

using namespace std::chrono_literals;
using config::load_credentials;
using config::save_credentials;

constexpr const char* NO_ENTRY_TEXT = "No matching entry found in secure storage";

// The one private keyring of this test process. Every store call of this
// process goes to it: the process's session bus address points there before
// the first call connects.
struct ProcessKeyring {
    PrivateSession session{PrivateSession::Provider::Keyring};
    ProcessKeyring() { ::setenv("DBUS_SESSION_BUS_ADDRESS", session.bus_address().c_str(), 1); }
};

PrivateSession& process_session() {
    static ProcessKeyring keyring;
    return keyring.session;
}

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keyring_tests_enabled()) GTEST_SKIP() << KEYRING_SKIP_REASON;
        session_ = &process_session();
        secret_tool({"clear", "service", "kelvaro"});
        ASSERT_THAT(entries_in_store(), ::testing::IsEmpty());
    }

    // Runs secret-tool on the private keyring. Its output may hold test
    // secrets, so it is never part of a failure message.
    Finished secret_tool(std::vector<std::string> args, const std::string& stdin_text = "") {
        args.insert(args.begin(), "secret-tool");
        auto done = run_to_end(args, session_->env(), session_->file("secret-tool"), 20s, stdin_text);
        if (!done) ADD_FAILURE() << "secret-tool " << args.at(1) << " did not end";
        return done.value_or(Finished{-1, "", ""});
    }

    bool secret_tool_store(const std::string& entry, const std::string& secret,
                           const std::vector<std::string>& extra_attributes = {}) {
        std::vector<std::string> args{"store", "--label=stored by secret-tool", "service", "kelvaro", "username", entry};
        args.insert(args.end(), extra_attributes.begin(), extra_attributes.end());
        return secret_tool(args, secret).exit_status == 0;
    }

    // Entry name (the "username" attribute) -> number of items of the service
    // "kelvaro" that carry it, in every collection, locked or not.
    std::map<std::string, int> entries_in_store() {
        auto done = secret_tool({"search", "--all", "service", "kelvaro"});
        std::map<std::string, int> counts;
        std::istringstream lines(done.out + done.err);
        const std::string prefix = "attribute.username = ";
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(prefix)) ++counts[line.substr(prefix.size())];
        return counts;
    }

    PrivateSession* session_ = nullptr;
};

TEST_F(CredentialStoreTest, EmptyStoreAsksTheUserToSaveCredentials) {
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), model::ErrorKind::Config);
    EXPECT_EQ(loaded.error().text(), std::string("Failed to load credentials: ") + NO_ENTRY_TEXT +
                                         " — No credentials saved. Open Settings and enter your broker "
                                         "username/password.");
}

TEST_F(CredentialStoreTest, OnlyUserNameSavedFailsOnThePassword) {
    ASSERT_TRUE(secret_tool_store("username", "trader"));
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), model::ErrorKind::Config);
    EXPECT_EQ(loaded.error().text(), std::string("Failed to load password from keyring: ") + NO_ENTRY_TEXT);
}

struct RoundTripCase {
    const char* name;
    std::string username;
    std::string password;
};

// Test names and failure messages show the case name, never the password.
void PrintTo(const RoundTripCase& round_trip, std::ostream* out) { *out << round_trip.name; }

class CredentialRoundTripTest : public CredentialStoreTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CredentialRoundTripTest, SavedValuesLoadBackUnchanged) {
    const auto& [name, username, password] = GetParam();
    auto saved = save_credentials(username, password);
    ASSERT_TRUE(saved) << saved.error().text();
    auto loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->first, username);
    EXPECT_TRUE(loaded->second == password) << "the loaded password differs from the saved one";
}

INSTANTIATE_TEST_SUITE_P(
    Values, CredentialRoundTripTest,
    ::testing::Values(RoundTripCase{"Plain", "trader1", "s3cret!"},
                      RoundTripCase{"UnicodeSpacesQuotes", "jöhn dœ", "pä ss — \"wörd\" 'x' \\ ;$(id)"},
                      RoundTripCase{"EmptyPassword", "trader", ""},
                      RoundTripCase{"NulByteKeptWhole", "trader", std::string("ab\0cd", 5)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(CredentialStoreTest, SavingAgainReplacesBothSecretsAndKeepsOneItemPerEntry) {
    ASSERT_TRUE(save_credentials("first-user", "first-password"));
    ASSERT_TRUE(save_credentials("second-user", "second-password"));

    EXPECT_EQ(entries_in_store(), (std::map<std::string, int>{{"password", 1}, {"username", 1}}));
    auto loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->first, "second-user");
    EXPECT_TRUE(loaded->second == "second-password") << "the first password is still returned";
}

TEST_F(CredentialStoreTest, SecretToolFindsWhatWasSaved) {
    ASSERT_TRUE(save_credentials("trader", "pass word"));
    EXPECT_EQ(secret_tool({"lookup", "service", "kelvaro", "username", "username"}).out, "trader");
    const auto password = secret_tool({"lookup", "service", "kelvaro", "username", "password"});
    EXPECT_EQ(password.exit_status, 0);
    EXPECT_TRUE(password.out == "pass word") << "secret-tool lookup of the password found another value";
}

// Items of another shape than ours: a plain store never replaces the one
// with an extra attribute, and gnome-keyring replaces the plain one only at
// times; either would be found by later loads beside the new item.
TEST_F(CredentialStoreTest, ItemsStoredBySecretToolAreLoadedAndThenReplaced) {
    ASSERT_TRUE(secret_tool_store("username", "tool-user"));
    ASSERT_TRUE(secret_tool_store("password", "tool-password", {"origin", "import"}));
    auto loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->first, "tool-user");
    EXPECT_TRUE(loaded->second == "tool-password") << "the password stored by secret-tool was not loaded";

    ASSERT_TRUE(save_credentials("new-user", "new-password"));
    EXPECT_EQ(entries_in_store(), (std::map<std::string, int>{{"password", 1}, {"username", 1}}));
    loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->first, "new-user");
    EXPECT_TRUE(loaded->second == "new-password") << "the password stored by secret-tool was not replaced";
}

TEST_F(CredentialStoreTest, EntryHandleNamesTheServiceAndReadsItsOwnItem) {
    const auto entry = config::get_entry("password");
    EXPECT_EQ(entry.service(), "kelvaro");
    EXPECT_EQ(entry.name(), "password");
    ASSERT_TRUE(secret_tool_store("username", "not-this-one"));
    auto missing = entry.get_secret();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, config::StoreFailure::NoEntry);

    ASSERT_TRUE(entry.set_secret("only-the-password"));
    EXPECT_EQ(entries_in_store(), (std::map<std::string, int>{{"password", 1}, {"username", 1}}));
    auto read = entry.get_secret();
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_TRUE(*read == "only-the-password") << "the entry read another item's secret";
}

}  // namespace
}  // namespace kelvaro::keyring_test
