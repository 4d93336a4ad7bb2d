/*
 * Answers the page's "plugin:group|name" commands. framework_command splits the key, then answers
 * simple groups itself and hands the rest to window_query, path_command, the Links object, the
 * process callbacks or the updater route. A command gets one reply, except that exit and a
 * successful restart get none. The window, event sink and updater route are set after
 * construction, and until then live window facts and updater commands are rejected and events are
 * dropped. Only ResourceTable takes a lock; the other state is read without one.
 */
#include "host/framework_host.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace kiosk::host {
namespace {

using bridge::Outcome;
using json = kiosk::OrderedJson;

json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
// No monitor becomes JSON null, so a monitor query still succeeds when there is nothing to
// describe.
json monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"size", size_json(m->size)},
          {"position", position_json(m->position)},
          {"workArea",
           {{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}}},
          {"scaleFactor", m->scale_factor}};
}

// An absent argument and one of the wrong type both give nullopt. For optional arguments such as
// "label" or "ext" this means a non-string value counts as not given.
std::optional<std::string> text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One element that is not a string refuses the whole list, while an empty array is accepted and
// gives an empty vector.
std::optional<std::vector<std::string>> texts_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// A whole number from 0 up, as JSON from the page or from code gives it.
std::optional<uint32_t> index_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  // The value is read as 64 bits so the range check comes before narrowing. Cast directly,
  // 4294967296 would become 0 and -1 would become 4294967295, both plausible ids.
  const auto v = it->get<int64_t>();
  if (v < 0 || v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Builds the rejection only; the caller still has to send or return it.
Outcome missing(const std::string& key, const char* arg) {
  return Outcome::reject(fmt::format("invalid args `{}` for command `{}`", arg, key));
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // Only an absolute path is taken from the environment. An unset, empty or relative value gives
  // the fallback, so base directories do not depend on the current directory.
  return v != nullptr && v[0] == '/' ? std::string(v) : fallback;
}

}  // namespace

uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids count up from 1 and a closed id is not put back into use, so a stale id held by the page
  // does not come to name a newer object.
  const uint32_t rid = next_++;
  items_[rid] = std::move(resource);
  return rid;
}

// The caller gets shared ownership, so the object stays alive in its hands even if another thread
// closes the id right after the lock is released. An unknown id gives nullptr.
std::shared_ptr<void> ResourceTable::get(uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(uint32_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // False means the id was unknown or already closed. If the table held the last reference, the
  // object is destroyed here with mutex_ held, so its destructor must not call back into this
  // table.
  return items_.erase(rid) == 1;
}

// The context, links and resources are kept as references and must outlive this object; the data
// directory and the process callbacks are held by value.
FrameworkAnswers::FrameworkAnswers(const AppContext& context, std::filesystem::path data_dir,
                                   ExitAndRestart process, const Links& links,
                                   ResourceTable& resources)
    : context_(context),
      data_dir_(std::move(data_dir)),
      process_(std::move(process)),
      links_(links),
      resources_(resources) {}

void FrameworkAnswers::deliver_event(const std::string& event,
                                     const std::vector<uint32_t>& listener_ids,
                                     const OrderedJson& payload) {
  // With no sink set the event is dropped without an error.
  if (events_) events_(event, listener_ids, payload);
}

void FrameworkAnswers::framework_command(const std::string& key, const OrderedJson& args,
                                         const bridge::Caller&, bridge::Reply reply) {
  // For "plugin:app|version" the bar is at 10, so the group is the 3 characters from 7, "app", and
  // the name is "version". Without a bar the group runs to the end and the name is empty. The key
  // must have at least the seven characters of "plugin:", or substr throws.
  const auto bar = key.find('|');
  const std::string group = key.substr(7, bar - 7);  // after "plugin:"
  const std::string name = bar == std::string::npos ? std::string() : key.substr(bar + 1);
  const AppConfiguration& c = context_.config;

  if (group == "app") {
    if (name == "version") return reply(Outcome::reply(context_.package.version));
    if (name == "name") return reply(Outcome::reply(context_.package.name));
    if (name == "identifier") return reply(Outcome::reply(c.identifier));
    if (name == "framework_version") {
      // These functions report the WebKit library loaded at run time, not the headers used for the
      // build.
      return reply(
          Outcome::reply(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                     webkit_get_minor_version(), webkit_get_micro_version())));
    }
    // Not installed from a bundle format the framework knows; one window only.
    if (name == "bundle_type") return reply(Outcome::reply(nullptr));
    if (name == "supports_multiple_windows") return reply(Outcome::reply(false));
    // Application-level events (mobile back button) do not exist on this platform.
    if (name == "register_listener" || name == "remove_listener")
      return reply(Outcome::reply(nullptr));
  } else if (group == "window" || group == "webview") {
    // Both groups share one set of names, so a window fact can also be asked for through
    // "webview".
    return reply(window_query(name, args));
  } else if (group == "path") {
    return reply(path_command(key, args));
  } else if (group == "process") {
    if (name == "exit") {
      // A missing or non-integer code leaves 0, so the exit then counts as a success.
      int code = 0;
      if (auto it = args.find("code"); it != args.end() && it->is_number_integer())
        code = it->get<int>();
      // No answer: the process ends with the loop.
      process_.exit(code);
      return;
    }
    if (name == "restart") {
      std::string error;
      // Only a failed restart is answered; on success the page hears nothing.
      if (!process_.restart(error)) return reply(Outcome::reject("restart failed: " + error));
      return;
    }
  } else if (group == "shell" && name == "open") {
    const auto path = text_arg(args, "path");
    if (!path) return reply(missing(key, "path"));
    // An explicit null counts as not given. Any other value is refused before the address is even
    // looked at.
    if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
      return reply(Outcome::reject("opening with a named program is not allowed"));
    }
    std::string error;
    if (!links_.open(*path, error)) return reply(Outcome::reject(error));
    return reply(Outcome::reply(nullptr));
  } else if (group == "resources" && name == "close") {
    const auto rid = index_arg(args, "rid");
    if (!rid) return reply(missing(key, "rid"));
    // The updater is asked first because it may own the id. False means it left the reply unused,
    // so the table below can answer; a route that replied and then returned false would cause two
    // answers.
    if (updater_ && updater_(key, args, reply)) return;
    if (!resources_.close(*rid))
      return reply(Outcome::reject(fmt::format("resource id {} is invalid", *rid)));
    return reply(Outcome::reply(nullptr));
  } else if (group == "updater") {
    if (updater_ && updater_(key, args, reply)) return;
    return reply(Outcome::reject("the update service is not running"));
  }
  // Unknown groups end here, and so do unknown names in a known group whose branch did not return.
  reply(Outcome::reject(fmt::format("{} is not answered by this host", key)));
}

// The order of the checks matters: fixed and configured answers come first and work before a
// window exists, while everything after the window_ test needs the live window.
Outcome FrameworkAnswers::window_query(const std::string& name, const OrderedJson& args) const {
  // Every window command names its window; there is only "main".
  if (auto label = text_arg(args, "label"); label && *label != "main") {
    return Outcome::reject(fmt::format("window not found: {}", *label));
  }
  if (name == "get_all_windows") return Outcome::reply(json::array({"main"}));
  if (name == "get_all_webviews") {
    return Outcome::reply(json::array({{{"windowLabel", "main"}, {"label", "main"}}}));
  }
  if (name == "activity_name" || name == "scene_identifier") return Outcome::reply(nullptr);
  // front() needs at least one configured window. Every query that gets this far relies on that,
  // even one whose name turns out to be unknown.
  const WindowConfig& cfg = context_.config.windows.front();
  if (name == "is_maximizable") return Outcome::reply(cfg.maximizable);
  if (name == "is_minimizable") return Outcome::reply(cfg.minimizable);
  if (name == "is_closable") return Outcome::reply(cfg.closable);
  if (name == "is_always_on_top") return Outcome::reply(cfg.always_on_top);
  if (name == "theme") return Outcome::reply("light");
  const WindowFacts* w = window_;
  // Until set_window has been called, an unknown name gets this rejection too, not the one at the
  // end.
  if (w == nullptr) return Outcome::reject("window not found: main");
  if (name == "title") return Outcome::reply(w->title());
  if (name == "inner_size") return Outcome::reply(size_json(w->inner_size()));
  if (name == "outer_size") return Outcome::reply(size_json(w->outer_size()));
  if (name == "inner_position") return Outcome::reply(position_json(w->inner_position()));
  if (name == "outer_position") return Outcome::reply(position_json(w->outer_position()));
  if (name == "is_fullscreen") return Outcome::reply(w->is_fullscreen());
  if (name == "is_maximized") return Outcome::reply(w->is_maximized());
  if (name == "is_minimized") return Outcome::reply(w->is_minimized());
  if (name == "is_visible") return Outcome::reply(w->is_visible());
  if (name == "is_focused") return Outcome::reply(w->is_focused());
  if (name == "is_decorated") return Outcome::reply(w->is_decorated());
  if (name == "is_resizable") return Outcome::reply(w->is_resizable());
  if (name == "is_enabled") return Outcome::reply(w->is_enabled());
  if (name == "scale_factor") return Outcome::reply(w->scale_factor());
  if (name == "current_monitor") return Outcome::reply(monitor_json(w->current_monitor()));
  if (name == "primary_monitor") return Outcome::reply(monitor_json(w->primary_monitor()));
  if (name == "available_monitors") {
    json list = json::array();
    for (const auto& m : w->monitors()) list.push_back(monitor_json(m));
    return Outcome::reply(list);
  }
  if (name == "monitor_from_point") {
    auto x = args.find("x");
    auto y = args.find("y");
    // Fractions are accepted and then cut towards zero by get<int>, so x = 10.9 asks about pixel
    // 10.
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number()) {
      return Outcome::reject("invalid args for command monitor_from_point: x and y are numbers");
    }
    return Outcome::reply(monitor_json(w->monitor_at(x->get<int>(), y->get<int>())));
  }
  if (name == "cursor_position") return Outcome::reply(position_json(w->cursor_position()));
  if (name == "webview_size") return Outcome::reply(size_json(w->view_size()));
  if (name == "webview_position") return Outcome::reply(position_json(w->view_position()));
  return Outcome::reject(fmt::format("{} is not answered by this host", name));
}

// Takes the full key, not just the name, because the rejections quote it.
Outcome FrameworkAnswers::path_command(const std::string& key, const OrderedJson& args) const {
  namespace fs = std::filesystem;
  const std::string name = key.substr(key.find('|') + 1);
  if (name == "join" || name == "resolve") {
    const auto paths = texts_arg(args, "paths");
    if (!paths) return missing(key, "paths");
    fs::path p;
    // An absolute part replaces everything before it, so "a", "/b", "c" gives "/b/c".
    for (const auto& part : *paths) p /= part;
    // Only resolve anchors the path at the current directory and folds the dots. With "a", "..",
    // "b", join gives "a/../b", while resolve run in /srv gives "/srv/b".
    if (name == "resolve") p = fs::absolute(p).lexically_normal();
    return Outcome::reply(p.string());
  }
  if (name == "resolve_directory") {
    const auto dir = index_arg(args, "directory");
    if (!dir) return missing(key, "directory");
    // Home is settled first, since the data, config and cache fallbacks are built from it.
    const std::string home = env_or("HOME", "/");
    const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
    const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
    const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
    // The framework's base-directory numbers.
    const std::map<unsigned, std::string> bases = {
        {2, cache},
        {3, config},
        {4, data},
        {5, data},
        {12, env_or("TMPDIR", "/tmp")},
        {13, data_dir_.string()},
        {14, data_dir_.string()},
        {15, data_dir_.string()},
        {16, (data_dir_ / "webview" / "cache").string()},
        {17, (data_dir_ / "logs").string()},
        {21, home},
    };
    auto base = bases.find(*dir);
    if (base == bases.end()) {
      return Outcome::reject(fmt::format("unknown path: base directory {} is not available", *dir));
    }
    fs::path p = base->second;
    if (auto sub = text_arg(args, "path"); sub && !sub->empty()) {
      // Folding the dots first makes the test of the first element enough: "logs/../../x" becomes
      // "../x" and is refused, while "a/../b" becomes "b" and passes.
      const fs::path rel = fs::path(*sub).lexically_normal();
      // A base directory never hands out a path outside itself.
      if (rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) {
        return Outcome::reject("path must stay inside its base directory");
      }
      // The append keeps the base only because rel is relative; an absolute right-hand side would
      // replace it.
      p /= rel;
    }
    return Outcome::reply(p.string());
  }
  // The remaining commands take a single path, so without one even an unknown name is rejected for
  // the missing argument.
  const auto path = text_arg(args, "path");
  if (!path) return missing(key, "path");
  const fs::path p(*path);
  if (name == "basename") {
    std::string base = p.filename().string();
    // A trailing slash leaves the file name empty: for "/x/y/" the parent is "/x/y", whose last
    // part "y" is the answer.
    if (base.empty()) base = p.parent_path().filename().string();
    // The ending is compared as plain text and needs no dot, so "z.json" with "json" gives "z.".
    if (auto ext = text_arg(args, "ext"); ext && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    return Outcome::reply(base);
  }
  if (name == "dirname") return Outcome::reply(p.parent_path().string());
  if (name == "extname") {
    // Only the last extension counts, so "a.tar.gz" gives "gz". A leading dot starts no extension,
    // so ".profile" is rejected.
    const std::string ext = p.extension().string();
    if (ext.empty()) return Outcome::reject("the path has no extension");
    return Outcome::reply(ext.substr(1));
  }
  if (name == "is_absolute") return Outcome::reply(p.is_absolute());
  if (name == "normalize") return Outcome::reply(p.lexically_normal().string());
  return Outcome::reject(fmt::format("{} is not answered by this host", key));
}

}  // namespace kiosk::host
