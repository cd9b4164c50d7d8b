// wss and https against loopback peers whose certificates come from a test
// CA made at run time: the CA is trusted only by clients whose options name
// it (nothing in the environment can add it), and a certificate for another
// host name is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include "net/http_client.hpp"
#include "net/peer_process.hpp"
#include "net/test_certificates.hpp"
#include "net/websocket_client.hpp"

namespace kelvaro::net {
namespace {

using namespace std::chrono_literals;
using net_test::PeerProcess;
using net_test::ServerCertificate;
using net_test::test_certificates;
using ::testing::HasSubstr;

class TlsTest : public ::testing::Test {
protected:
    static std::unique_ptr<PeerProcess> start(const std::string& script, const ServerCertificate& certificate) {
        return std::make_unique<PeerProcess>(script,
                                             std::vector<std::string>{certificate.cert.string(), certificate.key.string()});
    }
    static void SetUpTestSuite() {
        const auto& certificates = test_certificates();
        ws_peer_ = start("ws_peer.js", certificates.localhost);
        wrong_ws_peer_ = start("ws_peer.js", certificates.wrong_host);
        http_peer_ = start("http_peer.js", certificates.localhost);
        wrong_http_peer_ = start("http_peer.js", certificates.wrong_host);
    }
    static void TearDownTestSuite() {
        ws_peer_.reset();
        wrong_ws_peer_.reset();
        http_peer_.reset();
        wrong_http_peer_.reset();
    }

    static WsTlsOptions trusting_test_ca() { return WsTlsOptions{test_certificates().ca.string()}; }
    static HttpClientOptions http_trusting_test_ca() {
        return HttpClientOptions{.timeout = 5s, .user_agent = "kelvaro-test", .extra_ca_file = test_certificates().ca.string()};
    }

    static inline std::unique_ptr<PeerProcess> ws_peer_, wrong_ws_peer_, http_peer_, wrong_http_peer_;
};

TEST_F(TlsTest, WssWorksWithATrustedCertificateForTheHostByNameOrAddress) {
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        auto client = WebSocketClient::connect(ws_peer_->url("wss", "/secure", host), {}, 5s, trusting_test_ca());
        ASSERT_TRUE(client) << host << ": " << client.error().text();
        auto greeting = client->read(5s);
        ASSERT_TRUE(greeting && greeting->kind == WsMessageKind::Text);
        ASSERT_TRUE(client->send_text("over tls"));
        EXPECT_EQ(client->read(5s), (WsMessage{WsMessageKind::Text, "echo:over tls"}));
        EXPECT_TRUE(client->close());
    }
}

TEST_F(TlsTest, WssRefusesACertificateForAnotherHost) {
    auto client =
        WebSocketClient::connect(wrong_ws_peer_->url("wss", "/secure", "localhost"), {}, 5s, trusting_test_ca());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind(), model::ErrorKind::WebSocket);
    EXPECT_THAT(client.error().text(), HasSubstr("certificate verify failed"));
}

TEST_F(TlsTest, HttpsWorksWithATrustedCertificateAndRefusesAnotherHosts) {
    const HttpClient client{http_trusting_test_ca()};
    auto good = client.send({HttpMethod::Get, http_peer_->url("https", "/status/200", "localhost")});
    ASSERT_TRUE(good) << good.error().description;
    EXPECT_EQ(good->body, "refused with 200");

    auto wrong = client.send({HttpMethod::Get, wrong_http_peer_->url("https", "/status/200", "localhost")});
    ASSERT_FALSE(wrong);
    EXPECT_FALSE(wrong.error().is_status());
    EXPECT_THAT(wrong.error().description, HasSubstr("localhost"));
}

// The program never names an extra CA: its clients trust the system's store
// only, and the environment variable that once added a CA does nothing.
TEST_F(TlsTest, WithoutTheOptionTheTestCaIsNotTrustedWhateverTheEnvironmentSays) {
    const std::string ca = test_certificates().ca.string();
    ASSERT_EQ(::setenv("KELVARO_TEST_CA_FILE", ca.c_str(), 1), 0);
    auto ws = WebSocketClient::connect(ws_peer_->url("wss", "/secure", "localhost"), {}, 5s);
    const HttpClient http{HttpClientOptions{5s, "kelvaro-test"}};
    auto https = http.send({HttpMethod::Get, http_peer_->url("https", "/status/200", "localhost")});
    ::unsetenv("KELVARO_TEST_CA_FILE");

    ASSERT_FALSE(ws);
    EXPECT_THAT(ws.error().text(), HasSubstr("certificate verify failed"));
    ASSERT_FALSE(https);
    EXPECT_FALSE(https.error().is_status());
    EXPECT_THAT(https.error().description, HasSubstr("certificate"));
    // The same peers with the option: the refusals above came from the CA alone.
    EXPECT_TRUE(WebSocketClient::connect(ws_peer_->url("wss", "/secure", "localhost"), {}, 5s, trusting_test_ca()));
    EXPECT_TRUE(HttpClient(http_trusting_test_ca())
                    .send({HttpMethod::Get, http_peer_->url("https", "/status/200", "localhost")}));
}

}  // namespace
}  // namespace kelvaro::net
