/*
 * Wraps another FileSystem and sends each operation through step(), which counts it, asks the hook
 * and hands back a fault if there is one. A fault replaces the wrapped call with an error; without
 * one the call goes on unchanged. Files opened here are wrapped too, so their appends, syncs,
 * truncates and closes reach the same hook and counters, in call order with the folder operations.
 * The hook and the counters have no lock, so use from several threads needs outside
 * synchronization.
 */
#pragma once

// A FileSystem that passes every call to another one, except where a hook puts
// a fault: an operating-system error, a short write, or the death of the
// process in the middle of a step. Used by tests and by the crash-test writer.

#include <signal.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/file_system.h"

namespace kiosk::platform {

// Owns neither the wrapped file system nor the files it hands out. The wrapped one must outlive
// this object, and this object must outlive those files, which keep a reference to it.
class FaultFileSystem final : public FileSystem {
 public:
  enum class Op {
    OpenRead,  // the open of a whole-file read
    ReadFile,  // the read itself, once the file is open
    ReadRange,
    FileSize,
    OpenAppend,
    CreateExclusive,
    Append,
    Sync,
    Truncate,
    Close,
    Rename,
    Link,
    Remove,
    ListDir,
    SyncDir,
    CreateDirs,
    Lock,
    Stamp,
  };

  // The presence of a fault, not its errno, stops a step: one with err 0 still keeps the wrapped
  // call from running normally.
  struct Fault {
    int err = 0;         // the errno the step fails with
    size_t keep = 0;     // Append: bytes written before the failure (a short write)
    bool crash = false;  // the process dies with SIGKILL instead of failing
  };

  // Asked before every step; nothing means the step runs normally.
  using Hook = std::function<std::optional<Fault>(Op, const std::filesystem::path&)>;

  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // Replaces the hook before it, including one set by fail_nth, so only one is active at a time.
  void set_hook(Hook hook) { hook_ = std::move(hook); }
  // Fails the `nth` call (1-based, counted from now) of `op` with `err`.
  void fail_nth(Op op, int nth, int err, size_t keep = 0) {
    // The lambda keeps its own copy of this counter, separate from counts_. With op Append, nth 2
    // and keep 3, the first append passes, the second writes 3 bytes and fails, and the third
    // passes again.
    int seen = 0;
    set_hook([=](Op o, const std::filesystem::path&) mutable -> std::optional<Fault> {
      // The order matters: the counter moves only when the operation matches.
      if (o != op || ++seen != nth) return std::nullopt;
      return Fault{err, keep, false};
    });
  }
  // The counters keep their values; only the hook goes.
  void clear_faults() { hook_ = nullptr; }
  // Includes calls that were made to fail, since step() counts before it asks the hook.
  int count(Op op) const {
    auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
  }

  using FileSystem::read_file;
  // One call counts as two steps, both taken before the wrapped read starts. ReadFile is therefore
  // counted even when the real open then fails.
  Status read_file(const std::filesystem::path& p, std::string* out, bool* opened) override {
    if (opened != nullptr) *opened = false;
    if (auto f = step(Op::OpenRead, p)) return fail(*f);
    if (auto f = step(Op::ReadFile, p)) {
      // The file was not really opened, but the caller must see what a failure after a successful
      // open looks like.
      if (opened != nullptr) *opened = true;
      return fail(*f);
    }
    return base_.read_file(p, out, opened);
  }
  Status read_range(const std::filesystem::path& p, uint64_t offset, uint64_t length,
                    std::string* out) override {
    if (auto f = step(Op::ReadRange, p)) return fail(*f);
    return base_.read_range(p, offset, length, out);
  }
  Status file_size(const std::filesystem::path& p, uint64_t* size) override {
    if (auto f = step(Op::FileSize, p)) return fail(*f);
    return base_.file_size(p, size);
  }
  Status file_stamp(const std::filesystem::path& p, FileStamp* stamp) override {
    if (auto f = step(Op::Stamp, p)) return fail(*f);
    return base_.file_stamp(p, stamp);
  }
  Status open_append(const std::filesystem::path& p, std::unique_ptr<WritableFile>* file) override {
    if (auto f = step(Op::OpenAppend, p)) return fail(*f);
    return wrap(p, base_.open_append(p, file), file);
  }
  Status create_exclusive(const std::filesystem::path& p,
                          std::unique_ptr<WritableFile>* file) override {
    if (auto f = step(Op::CreateExclusive, p)) return fail(*f);
    return wrap(p, base_.create_exclusive(p, file), file);
  }
  Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // The hook gets the destination path, as it does for links, so a hook that filters by path
    // must match the new name.
    if (auto f = step(Op::Rename, to)) return fail(*f);
    return base_.rename_file(from, to);
  }
  Status link_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (auto f = step(Op::Link, to)) return fail(*f);
    return base_.link_file(from, to);
  }
  Status remove_file(const std::filesystem::path& p) override {
    if (auto f = step(Op::Remove, p)) return fail(*f);
    return base_.remove_file(p);
  }
  Status list_dir(const std::filesystem::path& d, std::vector<std::string>* names) override {
    if (auto f = step(Op::ListDir, d)) return fail(*f);
    return base_.list_dir(d, names);
  }
  Status sync_dir(const std::filesystem::path& d) override {
    if (auto f = step(Op::SyncDir, d)) return fail(*f);
    return base_.sync_dir(d);
  }
  Status create_dirs(const std::filesystem::path& d) override {
    if (auto f = step(Op::CreateDirs, d)) return fail(*f);
    return base_.create_dirs(d);
  }
  Status lock_file(const std::filesystem::path& p, std::unique_ptr<FileLock>* lock) override {
    if (auto f = step(Op::Lock, p)) return fail(*f);
    return base_.lock_file(p, lock);
  }

 private:
  class File final : public WritableFile {
   public:
    File(FaultFileSystem& owner, std::filesystem::path path, std::unique_ptr<WritableFile> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
    Status append(std::string_view data) override {
      // The crash is held back here so that the kept bytes reach the file before the process dies,
      // as in a torn write.
      if (auto f = owner_.step(Op::Append, path_, /*crash_now=*/false)) {
        // With keep 3 and ten bytes of data, three are written; a keep beyond the data writes all
        // of it and still reports failure.
        if (f->keep > 0) inner_->append(data.substr(0, std::min(f->keep, data.size())));
        if (f->crash) ::raise(SIGKILL);
        return fail(*f);
      }
      return inner_->append(data);
    }
    Status sync() override {
      if (auto f = owner_.step(Op::Sync, path_)) return fail(*f);
      return inner_->sync();
    }
    Status truncate(uint64_t size) override {
      if (auto f = owner_.step(Op::Truncate, path_)) return fail(*f);
      return inner_->truncate(size);
    }
    Status close() override {
      if (auto f = owner_.step(Op::Close, path_)) {
        // The real file is closed even though the caller sees an error, so an injected failure
        // does not leak the descriptor.
        inner_->close();
        return fail(*f);
      }
      return inner_->close();
    }

   private:
    FaultFileSystem& owner_;
    std::filesystem::path path_;
    std::unique_ptr<WritableFile> inner_;
  };

  static Status fail(const Fault& f) { return Status::from_errno(f.err); }

  // The wrapped open has already run as an argument and filled *file. On success that file moves
  // into a File and the caller's pointer then holds the wrapper; on failure the pointer is left
  // alone.
  Status wrap(const std::filesystem::path& p, Status s, std::unique_ptr<WritableFile>* file) {
    if (s.is_ok()) *file = std::make_unique<File>(*this, p, std::move(*file));
    return s;
  }

  // Counting comes first, so a hook that calls count() sees the current call included. With
  // crash_now false the caller gets a crash fault back and must raise the signal itself. SIGKILL
  // cannot be caught, so no destructor or buffer flush runs.
  std::optional<Fault> step(Op op, const std::filesystem::path& p, bool crash_now = true) {
    ++counts_[op];
    if (!hook_) return std::nullopt;
    auto f = hook_(op, p);
    if (f && f->crash && crash_now) ::raise(SIGKILL);
    return f;
  }

  FileSystem& base_;
  Hook hook_;
  std::map<Op, int> counts_;
};

}  // namespace kiosk::platform
