/*
 * Builds the context around a default-made file table and compares the fixed values in it with
 * literal ones, so a changed value has to be changed here too. The security policy is checked both
 * as the exact text for one back-end origin and for what it must not contain. Each test builds
 * what it needs for itself, so the tests share no state and can run in any order.
 */
#include "app_config.h"

#include <gtest/gtest.h>

#include "updater/updater_settings.h"

namespace kiosk {
namespace {

TEST(AppConfig, IdentityPackageAndTheOneWindow) {
  const embed::EmbeddedFileTable none;
  const AppContext ctx = build_app_context(none);
  const AppConfiguration& c = ctx.config;
  EXPECT_EQ(c.product_name, "Pernavik Kiosk");
  EXPECT_EQ(c.version, "0.2.187");
  EXPECT_EQ(c.identifier, "com.pernavik.kiosk");
  // The context keeps the address of the caller's table, not a copy, so the table must outlive the
  // context.
  EXPECT_EQ(ctx.assets, &none);

  // This must stop the test on failure, because windows[0] on an empty list is undefined
  // behaviour.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Pernavik Kiosk");
  EXPECT_EQ(w.width, 1080.0);
  EXPECT_EQ(w.height, 1920.0);
  EXPECT_TRUE(w.fullscreen);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.closable);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.general_autofill_enabled);

  const PackageMetadata& p = ctx.package;
  EXPECT_EQ(p.name, "Pernavik Kiosk");
  EXPECT_EQ(p.version, "0.2.187");
  EXPECT_EQ(p.version_major, 0u);
  EXPECT_EQ(p.version_minor, 2u);
  EXPECT_EQ(p.version_patch, 187u);
  EXPECT_EQ(p.authors, "Pernavik");
  EXPECT_EQ(p.description, "Pernavik Kiosk - Self-Order Terminal");
  EXPECT_EQ(p.source_package_name, "pernavik-kiosk");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  EXPECT_EQ(ctx.default_window_icon.size(), 1024u);
  EXPECT_EQ(ctx.default_window_icon[3], 0);                       // a corner is transparent
  // Row 8, column 3 is pixel 8 * 16 + 3 = 131; its alpha is the last of its four bytes, at 131 * 4
  // + 3 = 527.
  EXPECT_EQ(ctx.default_window_icon[(8 * 16 + 3) * 4 + 3], 255);  // the disc is opaque
}

TEST(AppConfig, TheProductionPolicyWithTheBackEndOriginAndHttpsMedia) {
  // The whole text is compared, so the order of directives and of sources within them counts. The
  // origin appears at the end of img-src and connect-src and nowhere else.
  EXPECT_EQ(production_policy({"http://127.0.0.1:54321"}).to_string(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: https: data: blob: http://127.0.0.1:54321; "
            "font-src 'self' data:; "
            "connect-src 'self' ipc: https: wss: ws: http://127.0.0.1:54321; "
            "media-src 'self' data: blob: https:; object-src 'none'; base-uri 'none'; "
            "frame-src 'none'; frame-ancestors 'none'; form-action 'self'");
  // Nothing but the named origin is widened.
  const std::string bare = production_policy({}).to_string();
  // The search text ends in a colon, so the allowed "https:" does not match it.
  EXPECT_EQ(bare.find("http:"), std::string::npos);
  EXPECT_EQ(bare.find("'unsafe-eval'"), std::string::npos);
}

TEST(AppConfig, AReleaseBuildHasNoDevelopmentPolicy) {
  const embed::EmbeddedFileTable none;
  const AppContext ctx = build_app_context(none);
#ifdef KIOSK_DEVELOPMENT
  ASSERT_TRUE(ctx.config.dev_csp.has_value());
  EXPECT_NE(ctx.config.dev_csp->to_string().find("'unsafe-eval'"), std::string::npos);
#else
  EXPECT_FALSE(ctx.config.dev_csp.has_value());
  EXPECT_FALSE(ctx.config.dev_url.has_value());
#endif
  // This stands outside the conditional: even a development build keeps the looser source out of
  // its production policy.
  EXPECT_EQ(ctx.config.csp.to_string().find("'unsafe-eval'"), std::string::npos);
}

TEST(AppConfig, TheUpdaterSectionSpeaksOnlyHttps) {
  const embed::EmbeddedFileTable none;
  const AppContext ctx = build_app_context(none);
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(ctx.config.updater.endpoints.empty());
  for (const auto& e : ctx.config.updater.endpoints) {
    EXPECT_TRUE(updater::is_https_url(e)) << e;
    EXPECT_TRUE(e.ends_with("/prod-latest-kiosk.json")) << e;
  }
}

}  // namespace
}  // namespace kiosk
