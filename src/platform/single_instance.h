#pragma once

// One kiosk per user and data folder. The first start claims an abstract Unix
// socket (the kernel frees it when the process dies, so a crash leaves nothing
// stale); a later start connects, hands over its working directory and
// arguments, waits for the acknowledgement and ends. Claiming needs no display,
// so it runs before the window toolkit starts.
//
// Any local account can bind an abstract name, so both sides check who is at
// the other end (SO_PEERCRED): a start hands over only to a program of its own
// user, and the running instance takes hand-overs only from its own user. A
// start that finds the name held by another user's program fails.

#include <glib-unix.h>
#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk::platform {

class SingleInstance {
 public:
  using Activation =
      std::function<void(const std::string& cwd, const std::vector<std::string>& args)>;

  enum class Role {
    Primary,    // this process holds the name
    HandedOff,  // a running instance took the hand-over and acknowledged it
    Failed,     // neither: see error()
  };

  // The socket name for the application identifier, the user and the data
  // folder: two kiosks of one user on different data folders (tests) never meet.
  static std::string name_for(std::string_view identifier, const std::filesystem::path& data_dir);

  // `peer_uid`: the user whose programs may be at the other end of the socket,
  // this process's own by default (tests name another).
  explicit SingleInstance(std::string name, uid_t peer_uid = ::getuid());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Claims the name, or hands `cwd` and `args` to the instance that holds it.
  Role acquire(const std::string& cwd, const std::vector<std::string>& args);
  const std::string& error() const { return error_; }

  // As primary: answers hand-overs on the calling thread's default main
  // context, calling `on_activation` there after the acknowledgement was sent.
  void serve(Activation on_activation);
  // Serves again with the callback given before (after claiming the name anew).
  void resume();

  // Gives the name up (before a restart starts the new process).
  void release();
  bool holds() const { return fd_ >= 0; }

 private:
  struct Client;
  static gboolean on_listen_ready(gint fd, GIOCondition cond, gpointer self);
  static gboolean on_client_ready(gint fd, GIOCondition cond, gpointer client);
  static gboolean on_client_timeout(gpointer client);
  void drop(Client* c);
  guint attach_fd(int fd, GUnixFDSourceFunc callback, gpointer data);
  void remove_source(guint id);

  std::string name_;
  uid_t peer_uid_;
  std::string error_;
  int fd_ = -1;
  guint listen_source_ = 0;
  GMainContext* context_ = nullptr;  // where hand-overs are served
  Activation on_activation_;
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace kiosk::platform
