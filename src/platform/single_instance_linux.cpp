/*
 * Keeps one instance running per name with an abstract Unix socket: the process that binds it is
 * the primary, and a later start connects, sends its folder and arguments and ends on a one-byte
 * answer. acquire() does the binding or the sending; serve() attaches the listening socket to a
 * GLib context, whose callbacks accept clients, collect each message and run the activation. Each
 * side checks the other's uid before it sends or reads data. The callbacks and release() share
 * clients_ without a lock, so they belong on one thread.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/single_instance.h"

namespace kiosk::platform {
namespace {

// Both ends test this limit on the body, without the length prefix, so acquire() refuses what
// on_client_ready() would drop.
constexpr uint32_t kMaxMessage = 1 << 20;
// Applies to each send and recv on its own, not to the hand-over as a whole.
constexpr int kAckTimeoutSeconds = 5;
// Runs from the accept; data that arrives does not extend it.
constexpr guint kClientTimeoutMs = 2000;

sockaddr_un address(const std::string& name, socklen_t& len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name (not NUL-terminated).
  const size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The length is part of an abstract name, so it counts only the bytes in use: for "abc", the
  // offset of sun_path plus 4.
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

// The user of the process at the other end of a connected socket.
bool peer_uid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel reports the credentials as they were when the peer called connect() or listen().
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  uid = cred.uid;
  return true;
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a vanished peer into
// EPIPE instead of a signal that would end the process. On a non-blocking socket a full buffer
// counts as failure, as EAGAIN is not retried.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// One accepted connection. clients_ owns it while both sources hold a raw pointer to it, so the
// sources must go first. A source id of 0 means there is nothing to remove.
struct SingleInstance::Client {
  SingleInstance* owner = nullptr;
  int fd = -1;
  guint io_source = 0;
  guint timeout_source = 0;
  std::string buffer;
};

std::string SingleInstance::name_for(std::string_view identifier,
                                     const std::filesystem::path& data_dir) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  // Normalising works on the text alone: "/a/./b" becomes "/a/b", but symbolic links are not
  // resolved.
  const std::string folder = data_dir.lexically_normal().string();
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(folder.data()), folder.size());
  // Eight hash bytes give 16 hex digits, plus the closing NUL.
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, hash, 8);
  return std::string(identifier) + "-" + std::to_string(::getuid()) + "-" + hex;
}

SingleInstance::SingleInstance(std::string name, uid_t peer_uid)
    : name_(std::move(name)), peer_uid_(peer_uid) {}

SingleInstance::~SingleInstance() {
  release();
  if (context_ != nullptr) g_main_context_unref(context_);
}

// Blocks until the role is settled. As Primary it leaves fd_ listening, and clients wait in the
// backlog until serve() runs; on Failed, error_ holds the reason.
SingleInstance::Role SingleInstance::acquire(const std::string& cwd,
                                             const std::vector<std::string>& args) {
  std::string message = cwd;
  // The folder is sent even when empty, since the receiver takes the first part as the folder. "/"
  // with the argument "x" becomes slash, NUL, x, NUL: 4 bytes.
  message.push_back('\0');
  for (const auto& a : args) {
    message += a;
    message.push_back('\0');
  }
  if (message.size() > kMaxMessage) {
    error_ = "the command line is too long to hand over";
    return Role::Failed;
  }
  socklen_t len = 0;
  const sockaddr_un addr = address(name_, len);

  // A primary that dies between our bind and its answer frees the name; then
  // the next bind succeeds. A handful of tries covers that race.
  bool closed_unanswered = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Close-on-exec keeps the socket out of programs started from here; an inherited copy would
    // hold the name after release().
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error_ = std::string("socket: ") + std::strerror(errno);
      return Role::Failed;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      if (::listen(fd, 16) != 0) {
        error_ = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        return Role::Failed;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      fd_ = fd;
      return Role::Primary;
    }
    if (errno != EADDRINUSE) {
      error_ = std::string("bind: ") + std::strerror(errno);
      ::close(fd);
      return Role::Failed;
    }
    // A socket whose bind failed is still unbound, so the same one can connect.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
      const int err = errno;
      ::close(fd);
      // Nobody listens on the name: the holder has gone since our bind, or has bound it and not
      // yet called listen().
      if (err == ECONNREFUSED || err == ENOENT) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      error_ = std::string("connect: ") + std::strerror(err);
      return Role::Failed;
    }
    // Never hand the working directory and arguments to, nor end this start
    // for, a program that another account put on the name.
    uid_t holder = 0;
    if (!peer_uid(fd, holder)) {
      error_ = std::string("SO_PEERCRED: ") + std::strerror(errno);
      ::close(fd);
      return Role::Failed;
    }
    if (holder != peer_uid_) {
      ::close(fd);
      error_ = "the kiosk's instance name is held by a program of another user (uid " +
               std::to_string(holder) + "), not by a kiosk of this user; this start stops";
      return Role::Failed;
    }
    timeval tv{kAckTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const uint32_t size = static_cast<uint32_t>(message.size());
    char ack = 0;
    ssize_t got = -1;
    if (write_all(fd, reinterpret_cast<const char*>(&size), sizeof size) &&
        write_all(fd, message.data(), message.size())) {
      do {
        got = ::recv(fd, &ack, 1, 0);
      } while (got < 0 && errno == EINTR);
    }
    // Saved before close() can change it. If a send failed, got is still -1 and this is the send's
    // error.
    const int err = got < 0 ? errno : 0;
    ::close(fd);
    if (got == 1 && ack == 1) return Role::HandedOff;
    // Closed without an answer: the holder was ending (killed while a write to
    // disk held it) and its name is free once it has gone. A holder that is
    // alive but does not answer runs into the time limit instead.
    if (got == 0 || err == ECONNRESET || err == EPIPE) {
      closed_unanswered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    error_ = "the running instance did not acknowledge the hand-over";
    return Role::Failed;
  }
  error_ = closed_unanswered ? "the running instance did not acknowledge the hand-over"
                             : "the running instance refused every connection";
  return Role::Failed;
}

void SingleInstance::serve(Activation on_activation) {
  on_activation_ = std::move(on_activation);
  resume();
}

// Does nothing without the name or while already listening. The first call fixes the context to
// the calling thread's default, and every later source joins that one.
void SingleInstance::resume() {
  if (fd_ < 0 || listen_source_ != 0) return;
  if (context_ == nullptr) context_ = g_main_context_ref_thread_default();
  listen_source_ = attach_fd(fd_, &SingleInstance::on_listen_ready, this);
}

guint SingleInstance::attach_fd(int fd, GUnixFDSourceFunc callback, gpointer data) {
  GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(source, G_SOURCE_FUNC(callback), data, nullptr);
  // The context takes its own reference to the source, so ours can go. The id has meaning only
  // within context_.
  const guint id = g_source_attach(source, context_);
  g_source_unref(source);
  return id;
}

void SingleInstance::remove_source(guint id) {
  // g_source_remove() would search the global default context, which need not be this one.
  if (GSource* s = g_main_context_find_source_by_id(context_, id)) g_source_destroy(s);
}

gboolean SingleInstance::on_listen_ready(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listening socket is non-blocking, so the loop takes all waiting clients and then ends
    // instead of stalling the main loop.
    if (client < 0) break;
    uid_t sender = 0;
    if (!peer_uid(client, sender) || sender != self->peer_uid_) {
      // Another account cannot make this kiosk come forward or read its answer.
      ::close(client);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->owner = self;
    c->fd = client;
    // The raw pointer stays valid when the unique_ptr moves into clients_ below.
    c->io_source = self->attach_fd(client, &SingleInstance::on_client_ready, c.get());
    GSource* timeout = g_timeout_source_new(kClientTimeoutMs);
    g_source_set_callback(timeout, &SingleInstance::on_client_timeout, c.get(), nullptr);
    c->timeout_source = g_source_attach(timeout, self->context_);
    g_source_unref(timeout);
    self->clients_.push_back(std::move(c));
  }
  return G_SOURCE_CONTINUE;
}

// Drains the socket, then checks whether a whole message is there; if not, the client waits for
// more data or its timeout. An end of stream drops the client even if its message is complete, so
// a sender must stay connected until it is answered, as acquire() does.
gboolean SingleInstance::on_client_ready(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Client*>(data);
  SingleInstance* self = c->owner;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      c->buffer.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    c->io_source = 0;  // removed by returning G_SOURCE_REMOVE below
    self->drop(c);
    return G_SOURCE_REMOVE;
  }
  uint32_t size = 0;
  if (c->buffer.size() < sizeof size) return G_SOURCE_CONTINUE;
  std::memcpy(&size, c->buffer.data(), sizeof size);
  if (size > kMaxMessage) {
    c->io_source = 0;
    self->drop(c);
    return G_SOURCE_REMOVE;
  }
  if (c->buffer.size() < sizeof size + size) return G_SOURCE_CONTINUE;

  std::vector<std::string> parts;
  std::string_view body(c->buffer.data() + sizeof size, size);
  while (!body.empty()) {
    const auto nul = body.find('\0');
    // Copies, because drop() frees the buffer under the view. Empty arguments are kept: slash,
    // NUL, NUL gives "/" and "".
    parts.emplace_back(body.substr(0, nul));
    if (nul == std::string_view::npos) break;
    body.remove_prefix(nul + 1);
  }
  // Answered before the activation runs, so a slow handler does not use up the sender's time
  // limit.
  const char ack = 1;
  write_all(fd, &ack, 1);
  c->io_source = 0;
  // This frees c; from here on only self and parts may be used.
  self->drop(c);
  if (self->on_activation_ && !parts.empty()) {
    const std::string cwd = parts.front();
    parts.erase(parts.begin());
    self->on_activation_(cwd, parts);
  }
  return G_SOURCE_REMOVE;
}

gboolean SingleInstance::on_client_timeout(gpointer data) {
  auto* c = static_cast<Client*>(data);
  // Returning G_SOURCE_REMOVE removes this source, so drop() must not do it too.
  c->timeout_source = 0;
  c->owner->drop(c);
  return G_SOURCE_REMOVE;
}

// Destroys the sources before closing the descriptor and freeing the client they point to. A
// callback clears its own source id before calling this.
void SingleInstance::drop(Client* c) {
  if (c->io_source != 0) remove_source(c->io_source);
  if (c->timeout_source != 0) remove_source(c->timeout_source);
  if (c->fd >= 0) ::close(c->fd);
  std::erase_if(clients_, [c](const std::unique_ptr<Client>& p) { return p.get() == c; });
}

// Closing fd_ is what frees the name for the next start. Can be called again without effect.
void SingleInstance::release() {
  while (!clients_.empty()) drop(clients_.back().get());
  if (listen_source_ != 0) {
    remove_source(listen_source_);
    listen_source_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kiosk::platform
