#include "net/test_certificates.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/subprocess.hpp"

namespace kelvaro::net_test {

namespace {

namespace fs = std::filesystem;

void openssl(const std::vector<std::string>& args) {
    // Running through /usr/bin/env finds openssl on PATH. The child gets only PATH, the parent's
    // or /usr/bin:/bin when it is unset.
    std::vector<std::string> argv{"/usr/bin/env", "openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    const auto result = test::run_process(argv, {std::string("PATH=") + (path ? path : "/usr/bin:/bin")});
    if (result.exit_status != 0) throw std::runtime_error("openssl " + args.at(0) + " failed: " + result.err);
}

// Makes a request with a new, unencrypted P-256 key and CN set to name, then has the CA sign it
// for two days with the subject alternative names from the extension file. The .csr, .ext and
// serial files stay in dir and go with it.
ServerCertificate make_server(const fs::path& dir, const std::string& name, const std::string& alt_names,
                              const fs::path& ca_cert, const fs::path& ca_key) {
    ServerCertificate made{dir / (name + ".crt"), dir / (name + ".key")};
    const fs::path request = dir / (name + ".csr");
    const fs::path extensions = dir / (name + ".ext");
    // The temporary ofstream is destroyed at the end of this statement, so the file is flushed and
    // closed before openssl reads it.
    std::ofstream(extensions) << "subjectAltName=" << alt_names << "\n";
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             made.key, "-out", request, "-subj", "/CN=" + name});
    openssl({"x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
             "-extfile", extensions, "-out", made.cert});
    return made;
}

struct Made {
    fs::path dir;
    TestCertificates certificates;

    Made() {
        std::string pattern = (fs::temp_directory_path() / "kelvaro-net-tls-XXXXXX").string();
        // mkdtemp replaces XXXXXX in place and creates a unique directory, so parallel test
        // processes do not share files.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        const fs::path ca_key = dir / "ca.key";
        certificates.ca = dir / "ca.crt";
        // Self-signed, with CA:TRUE and keyCertSign, so that verifiers accept it as the issuer of
        // both server certificates.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 ca_key, "-out", certificates.ca, "-days", "2", "-subj", "/CN=kelvaro test CA", "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        certificates.localhost = make_server(dir, "localhost", "DNS:localhost,IP:127.0.0.1", certificates.ca, ca_key);
        certificates.wrong_host = make_server(dir, "wrong", "DNS:wrong.example", certificates.ca, ca_key);
    }
    ~Made() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

}  // namespace

const TestCertificates& test_certificates() {
    // A function-local static is initialised once, even across threads. If construction throws, it
    // stays uninitialised and the next call tries again.
    static const Made made;
    return made.certificates;
}

}  // namespace kelvaro::net_test
