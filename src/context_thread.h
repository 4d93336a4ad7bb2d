#pragma once

#include <cstddef>
#include <functional>

#include "app_config.h"

namespace kiosk {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

using ContextBuilder = std::function<AppContext(const embed::EmbeddedFileTable&)>;

// Builds the application context on a thread of its own with the given stack
// and waits for it. Fatal (exit 101) when the thread cannot be created ("unable
// to create thread with 8MiB stack") or the builder fails on it.
AppContext build_context_on_own_thread(const embed::EmbeddedFileTable& assets,
                                       const ContextBuilder& builder = build_app_context,
                                       std::size_t stack_size = kContextThreadStack);

}  // namespace kiosk
