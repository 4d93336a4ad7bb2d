#pragma once

#include <string_view>

namespace kiosk::embed {

// The content type a served file gets from its extension (case-insensitive);
// unknown extensions are served as "application/octet-stream".
std::string_view content_type_for(std::string_view path);

// True for the files whose digests go into the policy's script sources.
bool is_script(std::string_view path);

}  // namespace kiosk::embed
