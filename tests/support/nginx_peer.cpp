#include "tests/support/nginx_peer.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zg::test {

namespace {

std::string userDirective() {
    if (::geteuid() != 0) return {};
    const passwd* user = ::getpwuid(::geteuid());
    const group* team = ::getgrgid(::getegid());
    if (!user || !team) return {};
    return std::string("user ") + user->pw_name + " " + team->gr_name + ";\n";
}

} // namespace

std::filesystem::path NginxPeer::program() { return PeerProcess::findProgram("nginx"); }

NginxPeer::NginxPeer(Options options) {
    const auto nginx = program();
    if (nginx.empty()) {
        error_ = "nginx is not installed";
        return;
    }
    root_ = dir_ / "www";
    std::filesystem::create_directories(root_);
    const std::string d = dir_.path().string();
    const std::string plain = std::to_string(plain_.port()), tls = std::to_string(tls_.port());
    std::ostringstream config;
    // In the foreground, so the master stays the test's child. Run as root, nginx
    // would hand its worker to an unprivileged user that cannot enter the test's
    // owner-only folder: the worker keeps the test's own user instead.
    config << "daemon off;\nworker_processes 1;\n" << userDirective()
           << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log info;\n"
           << "events { worker_connections 1024; }\n"
           << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
           << "  client_body_temp_path " << d << "/client_body;\n  proxy_temp_path " << d << "/proxy;\n"
           << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
           << "  scgi_temp_path " << d << "/scgi;\n"
           << "  sendfile on;\n  keepalive_requests 100000;\n"
           << "  server {\n    listen 127.0.0.1:" << plain << ";\n    root " << root_.string() << ";\n"
           << options.serverConfig << "\n  }\n"
           << "  server {\n    listen 127.0.0.1:" << tls << " ssl http2;\n    root " << root_.string() << ";\n"
           << "    ssl_certificate " << options.certFile.string() << ";\n"
           << "    ssl_certificate_key " << options.keyFile.string() << ";\n"
           << options.serverConfig << "\n  }\n}\n";
    const auto configFile = dir_ / "nginx.conf";
    std::ofstream(configFile) << config.str();

    PeerProcess::Options run;
    run.argv = {nginx.string(), "-p", d, "-e", d + "/error.log", "-c", configFile.string()};
    // nginx takes over listening sockets named in this variable instead of binding
    // its own, so the ports are ours and already accepting.
    run.env = {"NGINX=3;4;"};
    run.listeners = {plain_.fd(), tls_.fd()};
    run.stderrFile = dir_ / "stderr.log";
    process_ = std::make_unique<PeerProcess>(std::move(run));
    if (!process_->started()) error_ = "nginx could not be started";
}

NginxPeer::~NginxPeer() { process_.reset(); }

std::string NginxPeer::url(const std::string& path, bool tls) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? tls_.port() : plain_.port()) +
           path;
}

std::string NginxPeer::errorLog() const {
    std::ifstream log(dir_ / "error.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

} // namespace zg::test
