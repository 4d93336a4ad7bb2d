#pragma once

// Test helpers of the payment module: a scripted HTTP fake, a temporary
// application folder, and the agent simulator started on a free port.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "hardware/payment/agent_http.h"

extern char** environ;

namespace kiosk::payment::testing {

// Answers every GET with `next` (or what `on_get` returns) and keeps the URLs.
class FakeHttp : public AgentHttp {
 public:
  HttpResult next;
  std::function<HttpResult(const std::string&)> on_get;

  HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                 ErrorBody error_body) override {
    {
      // The lock covers only the bookkeeping. It is released before on_get runs, so a callback
      // that blocks does not hold up a second request or a test reading urls().
      std::lock_guard<std::mutex> lock(mutex_);
      urls_.push_back(url);
      timeouts_.push_back(timeout);
      error_bodies_.push_back(error_body);
    }
    return on_get ? on_get(url) : next;
  }
  std::vector<ErrorBody> error_bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_bodies_;
  }
  std::vector<std::string> urls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_;
  }
  std::vector<std::chrono::milliseconds> timeouts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
  }

  // A 200 answer with this body.
  static HttpResult ok(std::string body) {
    HttpResult r;
    r.head_received = true;
    r.status = 200;
    r.body = std::move(body);
    return r;
  }
  static HttpResult failed(HttpError e) {
    HttpResult r;
    r.error = e;
    return r;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::chrono::milliseconds> timeouts_;
  std::vector<ErrorBody> error_bodies_;
};

// The REQ value of a request URL, percent-escapes undone.
inline std::string req_of(const std::string& url) {
  // The value runs to the end of the URL, because request_url escapes any "&" inside the text as
  // %26. A URL without "&REQ=" gives an empty text.
  auto at = url.find("&REQ=");
  std::string enc = at == std::string::npos ? "" : url.substr(at + 5), out;
  for (size_t i = 0; i < enc.size(); ++i) {
    // Both hex digits must be present, so a cut-off "%2" at the end is copied as it stands.
    // "a%20b%23" becomes "a b#".
    if (enc[i] == '%' && i + 2 < enc.size()) {
      out += static_cast<char>(std::stoi(enc.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += enc[i];
    }
  }
  return out;
}

inline std::vector<std::string> split_fields(const std::string& text) {
  // Starts with one empty field, so the result is never empty: "LA^" gives "LA" and "", and
  // "D1^^x" gives "D1", "" and "x".
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '^')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kiosk-pay-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so path_ may be taken from
    // tmpl only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Parses one JSON value per line, in file order. A log that does not exist gives an empty list,
// while a malformed line throws.
inline std::vector<nlohmann::json> read_log(const std::filesystem::path& dir) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(dir / "kicc_transactions.jsonl");
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// The simulator of the agent (sims/card-agent), on a free port, for one test.
class CardAgentSim {
 public:
  CardAgentSim() {
    std::string script = std::string(KIOSK_SOURCE_DIR) + "/sims/card-agent/run.sh";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, through which it reports the port it got for
    // "--port 0".
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"bash", script.c_str(), "--port", "0", nullptr};
    int rc = posix_spawnp(&pid_, "bash", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading; otherwise a child that exits silently
    // would leave fgets waiting instead of seeing end of file.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the card agent simulator");
    FILE* f = fdopen(out[0], "r");
    char line[256] = {0};
    if (!f || !fgets(line, sizeof line, f)) throw std::runtime_error("simulator did not start");
    fclose(f);
    std::string s = line;
    // The port follows the last colon of the first output line; stoi stops at the newline, so
    // ":43117\n" gives 43117.
    port_ = static_cast<uint16_t>(std::stoi(s.substr(s.rfind(':') + 1)));
  }
  ~CardAgentSim() {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the child to end, so that no zombie is left behind.
    waitpid(pid_, &status, 0);
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Queues answers to the next payment requests (or to "/" with `root`).
  void script(const nlohmann::json& steps, bool root = false) {
    post(root ? "/__control/root" : "/__control/script", {{"steps", steps}});
  }
  void reset() { post("/__control/reset", nlohmann::json::object()); }
  nlohmann::json requests() {
    return nlohmann::json::parse(call("GET", "/__control/requests", ""));
  }

 private:
  void post(const std::string& path, const nlohmann::json& body) {
    call("POST", path, body.dump());
  }

  std::string call(const std::string& method, const std::string& path, const std::string& body) {
    CURL* c = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path, out;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
    // curl keeps only the pointer to the body, which stays valid because the caller's string
    // outlives curl_easy_perform.
    if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
          static_cast<std::string*>(u)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // Only a failed transfer throws; an HTTP error status still returns its body.
    if (rc != CURLE_OK) throw std::runtime_error("simulator control failed");
    return out;
  }

  pid_t pid_ = 0;
  uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
inline uint16_t closed_port() {
  // Binding with port 0 lets the kernel choose a free port, which getsockname then reads back in
  // network byte order.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace kiosk::payment::testing
