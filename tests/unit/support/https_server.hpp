#pragma once
// An https service for the tests that check certificates: a self-signed certificate made for the
// run, and a Node server on 127.0.0.1 that presents it. The server runs in a process of its own so
// that the TLS server side never shares the test's threads (LeakSanitizer in this toolchain cannot
// walk the dynamic TLS a GnuTLS server thread leaves behind).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quenzar::testing {

// A self-signed certificate for 127.0.0.1, valid for `days` from now, written as cert.pem and
// key.pem into `folder`; nullptr when openssl cannot make one.
inline GTlsCertificate* self_signed_certificate(const std::filesystem::path& folder, int days = 365) {
    const auto key = folder / "key.pem";
    const auto cert = folder / "cert.pem";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days " + std::to_string(days) +
                                " -subj /CN=127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return nullptr;
    return g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr);
}

// An https server in Node with the certificate in `folder` (see above) that answers every request
// with `body`. It keeps connections open and resumes TLS sessions, as common servers do, so a
// later request makes no full handshake.
class NodeHttpsServer {
public:
    explicit NodeHttpsServer(const std::filesystem::path& folder, const std::string& body = "ok",
                             const std::string& type = "text/plain") {
        const char* script =
            "const fs = require('node:fs');"
            "const s = require('node:https').createServer({cert: fs.readFileSync(process.argv[1]),"
            " key: fs.readFileSync(process.argv[2])},"
            " (q, r) => { r.writeHead(200, {'Content-Type': process.argv[4]}); r.end(process.argv[3]); });"
            "s.listen(0, '127.0.0.1', () => console.log(s.address().port));";
        const std::string cert_path = (folder / "cert.pem").string();
        const std::string key_path = (folder / "key.pem").string();
        const char* argv[] = {"node",           "-e",         script,       cert_path.c_str(),
                              key_path.c_str(), body.c_str(), type.c_str(), nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start node: " << error->message;
            g_clear_error(&error);
            return;
        }
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        ::close(out);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) ADD_FAILURE() << "node did not say its port";
    }
    ~NodeHttpsServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    NodeHttpsServer(const NodeHttpsServer&) = delete;
    NodeHttpsServer& operator=(const NodeHttpsServer&) = delete;

    std::string url(const std::string& path = "/") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    GPid pid_ = 0;
    int port_ = 0;
};

}  // namespace quenzar::testing
