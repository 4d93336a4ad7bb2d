#pragma once

// The stream of journal operations that the crash-test writer runs and the
// crash test replays as a model: the same seed gives the same operations.

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kiosk::wal::testing {

inline const char* const kCrashStore = "11111111-2222-3333-4444-555555555555";
inline const std::vector<std::string> kCrashScopes = {"purchase", "refund", "offline-order-queue"};

struct StreamOp {
  enum class Kind { Write, Clear, Put, Ack };
  Kind kind;
  std::string scope;  // Write, Clear
  std::string id;     // operation id (Write, Clear) or event id (Put, Ack)
  int version = 0;
};

inline std::string stream_event_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n);
  return buf;
}

inline nlohmann::json stream_record(const StreamOp& op) {
  return {{"operationId", op.id}, {"version", op.version}, {"pad", std::string(120, 'p')}};
}

inline nlohmann::json stream_event(const StreamOp& op) {
  return {
      {"event_id", op.id}, {"store_id", kCrashStore}, {"state", "approved"}, {"seq", op.version}};
}

// What the journals hold after a prefix of the stream.
struct StreamModel {
  std::map<std::string, nlohmann::json> wal;  // scope -> live record
  std::set<std::string> evidence;             // stored event ids

  void apply(const StreamOp& op) {
    switch (op.kind) {
      case StreamOp::Kind::Write:
        wal[op.scope] = stream_record(op);
        break;
      case StreamOp::Kind::Clear:
        wal.erase(op.scope);
        break;
      case StreamOp::Kind::Put:
        evidence.insert(op.id);
        break;
      case StreamOp::Kind::Ack:
        evidence.erase(op.id);
        break;
    }
  }
};

inline std::vector<StreamOp> make_stream(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<StreamOp> ops;
  StreamModel model;
  std::map<std::string, std::string> owner;
  int next_id = 0, next_event = 0;
  for (int i = 0; i < count; ++i) {
    int pick = static_cast<int>(rng() % 10);
    if (pick < 7) {
      const std::string& scope = kCrashScopes[rng() % kCrashScopes.size()];
      auto live = model.wal.find(scope);
      StreamOp op;
      if (live == model.wal.end()) {
        op = {StreamOp::Kind::Write, scope, "op-" + std::to_string(next_id++), 1};
      } else if (rng() % 2 == 0) {
        op = {StreamOp::Kind::Write, scope, live->second["operationId"].get<std::string>(),
              live->second["version"].get<int>() + 1};
      } else {
        op = {StreamOp::Kind::Clear, scope, live->second["operationId"].get<std::string>(), 0};
      }
      ops.push_back(op);
    } else if (pick < 9 || model.evidence.empty()) {
      ops.push_back({StreamOp::Kind::Put, "", stream_event_id(next_event++), i});
    } else {
      ops.push_back({StreamOp::Kind::Ack, "", *model.evidence.begin(), 0});
    }
    model.apply(ops.back());
  }
  return ops;
}

}  // namespace kiosk::wal::testing
