/*
 * Checks the GPU detection against folders made up for each case, from a missing one to one with a
 * render node.
 */
#include "host/rendering.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiosk::host {
namespace {

TEST(Rendering, AGpuIsARenderNodeOfDrm) {
  const auto root = std::filesystem::path(testing::TempDir()) / "rendering-dri";
  std::filesystem::remove_all(root);
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    bool gpu;
  };
  const Case cases[] = {
      {"missing", {}, false},
      {"empty", {"."}, false},
      {"display only", {"card0"}, false},
      {"render node", {"card0", "renderD128"}, true},
  };
  for (const auto& c : cases) {
    const auto dri = root / c.name;
    // An empty entry list never creates the folder, which is the "missing" case. The "." entry
    // creates it but writes no file, so "empty" tests a folder that exists without nodes.
    for (const char* e : c.entries) {
      std::filesystem::create_directories(dri);
      if (std::string_view(e) != ".") std::ofstream(dri / e).put('\0');
    }
    EXPECT_EQ(has_gpu_render_node(dri), c.gpu) << c.name;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kiosk::host
