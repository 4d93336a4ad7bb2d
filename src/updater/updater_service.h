#pragma once

// The updater's framework commands and the updater's share of
// "plugin:resources|close". An offered update and downloaded bytes are
// resources the page holds by number until it closes them:
//   "plugin:updater|check" {}                      -> null, or {rid, currentVersion,
//                                                     version, date, body, rawJson}
//   "plugin:updater|download" {rid, onEvent}       -> the rid of the verified bytes
//   "plugin:updater|install" {updateRid, bytesRid} -> starts the package, ends the program
//   "plugin:updater|download_and_install" {rid, onEvent}
//   "plugin:resources|close" {rid}
// The host turns `onEvent` into the event sink of a download.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "updater/updater.h"

namespace kiosk::updater {

class UpdaterService {
 public:
  // Progress events for the page's channel: {"event": "Started", "data":
  // {"contentLength": n or null}}, {"event": "Progress", "data": {"chunkLength":
  // n}}, {"event": "Finished"}.
  using EventSink = std::function<void(const OrderedJson& event)>;

  explicit UpdaterService(Updater updater);

  // Runs `key` when it is one of the updater's commands, or a close of one of
  // its resources; nothing otherwise. Blocks for the network: never call it on
  // the main thread. `events` may be empty.
  std::optional<bridge::Outcome> handle(const std::string& key, const OrderedJson& args,
                                        const EventSink& events);

  // True when `rid` is a resource of the updater.
  bool owns(uint32_t rid) const;

  // The host's entry (main thread): when `key` is the updater's, runs it on a
  // thread of its own and answers through `post_to_main`, where `events` are
  // delivered too; returns false, touching nothing, for any other key (and for a
  // close of a resource the updater does not hold). The service must live as
  // long as the process.
  bool framework_command(const std::string& key, const OrderedJson& args,
                         const bridge::MainPoster& post_to_main, bridge::Reply reply,
                         EventSink events);

 private:
  bridge::Outcome check();
  bridge::Outcome download(const OrderedJson& args, const EventSink& events);
  bridge::Outcome install(const OrderedJson& args);
  bridge::Outcome download_and_install(const OrderedJson& args, const EventSink& events);
  std::optional<bridge::Outcome> close(const OrderedJson& args);

  std::optional<UpdateOffer> offer(uint32_t rid) const;
  std::string fetch(const UpdateOffer& offer, const EventSink& events);

  Updater updater_;
  mutable std::mutex mutex_;
  uint32_t next_rid_ = 1;
  std::map<uint32_t, UpdateOffer> offers_;
  std::map<uint32_t, std::shared_ptr<const std::string>> bytes_;
};

}  // namespace kiosk::updater
