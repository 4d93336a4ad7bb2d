#include "embed/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace kiosk::embed {

const EmbeddedFile* EmbeddedFileTable::find(std::string_view path) const {
  const auto it =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.plain_size, '\0');
  size_t decoded = out.size();
  // One extra byte of room would hide a stream longer than recorded, so the
  // buffer is exact and a longer stream fails as "needs more output".
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.plain_size) return std::nullopt;
  return out;
}

}  // namespace kiosk::embed
