#include "updater/updater_service.h"

#include <cstdio>
#include <thread>

namespace kiosk::updater {
namespace {

using bridge::Outcome;

std::optional<uint32_t> rid_arg(const OrderedJson& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  return bridge::field::as_u32(args[key]);
}

Outcome fail(const std::exception& e) {
  std::fprintf(stderr, "[updater] %s\n", e.what());
  return Outcome::reject(e.what());
}

}  // namespace

UpdaterService::UpdaterService(Updater updater) : updater_(std::move(updater)) {}

std::optional<Outcome> UpdaterService::handle(const std::string& key, const OrderedJson& args,
                                              const EventSink& events) {
  if (key == "plugin:updater|check") return check();
  if (key == "plugin:updater|download") return download(args, events);
  if (key == "plugin:updater|install") return install(args);
  if (key == "plugin:updater|download_and_install") return download_and_install(args, events);
  if (key == "plugin:resources|close") return close(args);
  return std::nullopt;
}

bool UpdaterService::owns(uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return offers_.count(rid) != 0 || bytes_.count(rid) != 0;
}

bool UpdaterService::framework_command(const std::string& key, const OrderedJson& args,
                                       const bridge::MainPoster& post_to_main, bridge::Reply reply,
                                       EventSink events) {
  bool ours = key == "plugin:updater|check" || key == "plugin:updater|download" ||
              key == "plugin:updater|install" || key == "plugin:updater|download_and_install";
  if (key == "plugin:resources|close") {
    auto rid = rid_arg(args, "rid");
    ours = rid && owns(*rid);
  }
  if (!ours) return false;
  std::thread([this, key, args, post_to_main, reply = std::move(reply),
               events = std::move(events)] {
    EventSink on_main;
    if (events) on_main = [&](const OrderedJson& e) { post_to_main([events, e] { events(e); }); };
    auto out = handle(key, args, on_main).value_or(Outcome::reject("no such update resource"));
    post_to_main([reply, out = std::move(out)] { reply(out); });
  }).detach();
  return true;
}

Outcome UpdaterService::check() {
  try {
    auto found = updater_.check();
    if (!found) return Outcome::reply(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t rid = next_rid_++;
    OrderedJson meta = {{"rid", rid},
                        {"currentVersion", found->current_version},
                        {"version", found->version},
                        {"date", found->date},
                        {"body", found->body},
                        {"rawJson", found->raw_json}};
    offers_.emplace(rid, std::move(*found));
    return Outcome::reply(std::move(meta));
  } catch (const UpdateError& e) {
    return fail(e);
  }
}

std::optional<UpdateOffer> UpdaterService::offer(uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

std::string UpdaterService::fetch(const UpdateOffer& offer, const EventSink& events) {
  auto send = [&](OrderedJson e) {
    if (events) events(e);
  };
  DownloadProgress progress{
      [&](std::optional<uint64_t> length) {
        send({{"event", "Started"},
              {"data", {{"contentLength", length ? OrderedJson(*length) : OrderedJson(nullptr)}}}});
      },
      [&](uint64_t n) {
        send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      },
      [&] {
        send({{"event", "Finished"}});
      }};
  return updater_.download(offer, progress);
}

Outcome UpdaterService::download(const OrderedJson& args, const EventSink& events) {
  auto rid = rid_arg(args, "rid");
  auto found = rid ? offer(*rid) : std::nullopt;
  if (!found) return Outcome::reject("no such update resource");
  try {
    auto bytes = std::make_shared<const std::string>(fetch(*found, events));
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t bytes_rid = next_rid_++;
    bytes_.emplace(bytes_rid, std::move(bytes));
    return Outcome::reply(bytes_rid);
  } catch (const UpdateError& e) {
    return fail(e);
  }
}

Outcome UpdaterService::install(const OrderedJson& args) {
  auto update_rid = rid_arg(args, "updateRid"), bytes_rid = rid_arg(args, "bytesRid");
  auto found = update_rid ? offer(*update_rid) : std::nullopt;
  std::shared_ptr<const std::string> bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_rid) {
      auto it = bytes_.find(*bytes_rid);
      if (it != bytes_.end()) bytes = it->second;
    }
  }
  if (!found || !bytes) return Outcome::reject("no such update resource");
  try {
    updater_.install(*found, *bytes);
    return Outcome::reply(nullptr);  // only when the exit hook returns, as in tests
  } catch (const UpdateError& e) {
    return fail(e);
  }
}

Outcome UpdaterService::download_and_install(const OrderedJson& args, const EventSink& events) {
  auto rid = rid_arg(args, "rid");
  auto found = rid ? offer(*rid) : std::nullopt;
  if (!found) return Outcome::reject("no such update resource");
  try {
    std::string bytes = fetch(*found, events);
    updater_.install(*found, bytes);
    return Outcome::reply(nullptr);
  } catch (const UpdateError& e) {
    return fail(e);
  }
}

std::optional<Outcome> UpdaterService::close(const OrderedJson& args) {
  auto rid = rid_arg(args, "rid");
  if (!rid) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  if (offers_.erase(*rid) + bytes_.erase(*rid) == 0) return std::nullopt;
  return Outcome::reply(nullptr);
}

}  // namespace kiosk::updater
