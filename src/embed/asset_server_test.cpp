/*
 * Checks how AssetServer answers requests against small tables packed in memory, then checks the
 * table compiled into the build. Table compresses the added files with Brotli and hands out views
 * into its own storage, so it must outlive the servers built on it, and files are added or
 * corrupted before table() is called. The nonce sources are lambdas with known results, which lets
 * expected bodies and policies be written out literally.
 */
#include "embed/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "embed/content_type.h"

namespace kiosk::embed {
namespace {

// A small packed table built in the test, the way the generator packs dist.
class Table {
 public:
  void add(std::string path, std::string plain, std::vector<std::string> inline_digests = {}) {
    Stored& s = stored_.emplace_back();
    s.path = std::move(path);
    s.plain = std::move(plain);
    size_t size = BrotliEncoderMaxCompressedSize(s.plain.size()) + 16;
    s.brotli.resize(size);
    // On the way in, size is the buffer's capacity; on return it is the length of the stream, so
    // the resize below cuts off the unused tail.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.plain.size(),
                          reinterpret_cast<const uint8_t*>(s.plain.data()), &size, s.brotli.data());
    s.brotli.resize(size);
    s.inline_owned = std::move(inline_digests);
    for (const auto& d : s.inline_owned) s.inline_views.push_back(d);
  }
  // Halves the stream but keeps the recorded plain size, so decompress() fails. The span made by
  // table() fixes the stream's length, so this has to run first.
  void corrupt(const std::string& path) {
    for (auto& s : stored_) {
      if (s.path == path) s.brotli.resize(s.brotli.size() / 2);
    }
  }
  const EmbeddedFileTable& table() {
    files_.clear();
    for (const auto& s : stored_) {
      EmbeddedFile f;
      f.path = s.path;
      f.brotli = s.brotli;
      f.plain_size = s.plain.size();
      f.content_type = content_type_for(s.path);
      f.inline_script_digests = s.inline_views;
      files_.push_back(f);
    }
    // EmbeddedFileTable::find() is a binary search by path, so entries left in the order they were
    // added could be missed.
    std::sort(files_.begin(), files_.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; });
    table_.files = files_;
    table_.script_digests = digests_;
    return table_;
  }

 private:
  struct Stored {
    std::string path, plain;
    std::vector<unsigned char> brotli;
    std::vector<std::string> inline_owned;
    std::vector<std::string_view> inline_views;
  };
  // A deque leaves its elements in place when one is appended, so views of their paths and digests
  // stay valid.
  std::deque<Stored> stored_;
  std::vector<EmbeddedFile> files_;
  // These two sources go into the table whatever scripts were added, so expected policies can name
  // them.
  const std::vector<std::string_view> digests_ = {"'sha256-AAAA'", "'sha256-BBBB'"};
  EmbeddedFileTable table_;
};

// Two placeholders show that each occurrence gets a nonce of its own.
const char* kPage =
    "<html><head><style nonce=\"__KIOSK_STYLE_NONCE__\">*{margin:0}</style>"
    "<style nonce=\"__KIOSK_STYLE_NONCE__\">p{}</style></head><body></body></html>";

Csp policy() {
  return Csp({{"default-src", {"'self'"}},
              {"script-src", {"'self'"}},
              {"style-src", {"'self'", "'unsafe-inline'"}},
              {"img-src", {"'self'", "data:"}}});
}

class AssetServerTest : public ::testing::Test {
 protected:
  // "/about.html" is the target for the ".html" fallback, "/docs/index.html" for the folder
  // fallback, and "/blob.bin" has an extension without a known type.
  void SetUp() override {
    t_.add("/index.html", kPage);
    t_.add("/about.html", "<p>about</p>");
    t_.add("/docs/index.html", "<p>docs</p>");
    t_.add("/assets/index-abc.js", "console.log(1)");
    t_.add("/assets/index-abc.css", "body{}");
    t_.add("/pay-icons/payco.svg", "<svg/>");
    t_.add("/pay-icons/kakaopay.png", std::string("\x89PNG\r\n\x1a\n", 8));
    t_.add("/data.json", "{}");
    t_.add("/blob.bin", "xx");
  }
  Table t_;
};

// "/docs" fails as itself and as "/docs.html" before "/docs/index.html" matches;
// "/assets/missing.js" matches nothing and gets the page instead of an error.
TEST_F(AssetServerTest, PathsFallBackToTheirPageAndFinallyToIndex) {
  const struct {
    const char* request;
    const char* answered_by;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/menu", "/index.html"},
      {"/admin/refund", "/index.html"},
      {"/admin/refund/", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/missing.js", "/index.html"},
      {"/pay-icons/payco.svg", "/pay-icons/payco.svg"},
  };
  const auto& table = t_.table();
  for (const auto& c : cases) {
    const EmbeddedFile* f = resolve(table, c.request);
    ASSERT_NE(f, nullptr) << c.request;
    EXPECT_EQ(f->path, c.answered_by) << c.request;
  }
}

TEST_F(AssetServerTest, AnswersCarryTheContentTypeOfTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/pay-icons/payco.svg", "image/svg+xml"},
      {"/pay-icons/kakaopay.png", "image/png"},
      {"/data.json", "application/json"},
      {"/blob.bin", "application/octet-stream"},
  };
  AssetServer server(t_.table(), policy(), [] { return 7u; });
  for (const auto& c : cases) {
    const AssetResponse r = server.serve(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
  }
  // The PNG signature holds a byte outside ASCII and both line-end characters, so equality shows
  // that binary content comes back unchanged.
  EXPECT_EQ(server.serve("/pay-icons/kakaopay.png").body, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(content_type_for("/A/B.JS"), "text/javascript; charset=utf-8");
}

// The counter makes the nonces traceable: the first page uses up 1000 and 1001, one per
// placeholder, and its policy lists both after the configured style sources. The second page
// starts at 1002 and must not list 1000, so nonces may not pile up in the server's policy from one
// answer to the next.
TEST_F(AssetServerTest, EveryPageGetsFreshStyleNoncesAndTheScriptDigestsInItsPolicy) {
  uint64_t next = 1000;
  AssetServer server(t_.table(), policy(), [&] { return next++; });
  const AssetResponse first = server.serve("/menu");
  ASSERT_TRUE(first.csp.has_value());
  EXPECT_EQ(first.body.find(kStyleNoncePlaceholder), std::string::npos);
  EXPECT_NE(first.body.find("nonce=\"1000\""), std::string::npos);
  EXPECT_NE(first.body.find("nonce=\"1001\""), std::string::npos);
  EXPECT_EQ(*first.csp,
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
            "style-src 'self' 'unsafe-inline' 'nonce-1000' 'nonce-1001'; img-src 'self' data:");

  const AssetResponse second = server.serve("/");
  EXPECT_NE(second.body.find("nonce=\"1002\""), std::string::npos);
  EXPECT_EQ(second.csp->find("nonce-1000"), std::string::npos);
}

// All four paths are packed; a missing one would fall back to "/index.html" and carry a policy.
TEST_F(AssetServerTest, NonHtmlAnswersCarryNoPolicy) {
  AssetServer server(t_.table(), policy(), [] { return 1u; });
  for (const char* path :
       {"/assets/index-abc.js", "/assets/index-abc.css", "/pay-icons/payco.svg", "/data.json"}) {
    EXPECT_FALSE(server.serve(path).csp.has_value()) << path;
  }
}

// 'self' goes in front of the configured 'none', then come the table's digests, then the page's
// own. The page has no nonce placeholder, so no style-src directive appears.
TEST_F(AssetServerTest, APagesOwnInlineScriptDigestsJoinItsPolicyAndSelfIsAddedWhenMissing) {
  Table t;
  t.add("/index.html", "<script>go()</script>", {"'sha256-INLINE'"});
  AssetServer server(t.table(), Csp({{"default-src", {"'none'"}}, {"script-src", {"'none'"}}}),
                     [] { return 1u; });
  const AssetResponse r = server.serve("/");
  EXPECT_EQ(*r.csp,
            "default-src 'none'; script-src 'self' 'none' 'sha256-AAAA' 'sha256-BBBB' "
            "'sha256-INLINE'");
}

TEST_F(AssetServerTest, ACorruptStreamIsAnErrorAndAnEmptyTableFindsNothing) {
  t_.corrupt("/assets/index-abc.js");
  AssetServer server(t_.table(), policy(), [] { return 1u; });
  EXPECT_EQ(server.serve("/assets/index-abc.js").status, 500);

  // Without even "/index.html" the last fallback fails too, which gives 404 rather than 500.
  EmbeddedFileTable empty;
  AssetServer none(empty, policy(), [] { return 1u; });
  EXPECT_EQ(none.serve("/").status, 404);
}

TEST(RandomNonce, DiffersBetweenCalls) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 32; ++i) seen.insert(random_nonce());
  // At most one repeat among the 32 draws is tolerated.
  EXPECT_GT(seen.size(), 30u);
}

// The table compiled into this build (from frontend/dist when it was built):
// every entry decodes to its recorded size and digest, and each script's policy
// source is the Base64 SHA-256 of its plain bytes.
TEST(EmbeddedFrontend, EveryPackedFileDecodesToItsSizeAndDigest) {
  ASSERT_GE(sodium_init(), 0);
  const EmbeddedFileTable& table = embedded_frontend();
  if (table.files.empty()) GTEST_SKIP() << "built without frontend/dist";
  ASSERT_NE(table.find("/index.html"), nullptr);
  std::set<std::string> digests(table.script_digests.begin(), table.script_digests.end());
  size_t scripts = 0;
  for (const EmbeddedFile& f : table.files) {
    const auto plain = decompress(f);
    ASSERT_TRUE(plain.has_value()) << f.path;
    EXPECT_EQ(plain->size(), f.plain_size) << f.path;
    unsigned char hash[32];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(plain->data()), plain->size());
    EXPECT_EQ(0, std::memcmp(hash, f.sha256.data(), 32)) << f.path;
    EXPECT_EQ(f.content_type, content_type_for(f.path));
    if (is_script(f.path)) {
      ++scripts;
      // 32 bytes become 44 Base64 characters plus a terminating zero; with the 8 characters of
      // "'sha256-" and the closing quote the source is 53 long.
      char b64[64];
      sodium_bin2base64(b64, sizeof b64, hash, 32, sodium_base64_VARIANT_ORIGINAL);
      const std::string source = std::string("'sha256-") + b64 + "'";
      EXPECT_EQ(source.size(), 53u);
      EXPECT_TRUE(digests.count(source)) << f.path;
    }
  }
  // Each script was found among the digests above; equal counts also rule out digests left over
  // without a script.
  EXPECT_EQ(scripts, table.script_digests.size());
  EXPECT_TRUE(
      std::is_sorted(table.files.begin(), table.files.end(),
                     [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }));
}

}  // namespace
}  // namespace kiosk::embed
