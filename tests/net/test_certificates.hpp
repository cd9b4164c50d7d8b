#pragma once
// A test certificate authority and two server certificates signed by it,
// made once per test process with the openssl command-line tool in a
// temporary directory. Clients trust the CA only when their options name it
// (HttpClientOptions::extra_ca_file, WsTlsOptions::extra_ca_file).

#include <filesystem>

namespace kelvaro::net_test {

struct ServerCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

struct TestCertificates {
    std::filesystem::path ca;
    ServerCertificate localhost;   // names localhost and 127.0.0.1
    ServerCertificate wrong_host;  // names only wrong.example
};

const TestCertificates& test_certificates();

}  // namespace kelvaro::net_test
