// The installed tree beside the executable: which directory is its root,
// and which install prefixes move with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "search/search.h"
#include "support/support.h"
#include "vek_config.h"

namespace vek {
namespace {

TEST(InstallTreeTest, RootIsTheParentOfTheProgramsDirectory) {
  const struct {
    const char *program, *root;
  } cases[] = {
      {"/opt/x/bin/vek", "/opt/x"},
      {"/a/b/c/vek", "/a/b"},
      {"/bin/vek", ""}, // the tree would be /lib/vek-lib/
      {"/vek", ""},
      {"/opt/x\\y/bin/vek", "/opt/x\\y"},
  };
  for (const auto &c : cases) {
    char *root = installed_tree_root(c.program);
    EXPECT_STREQ(root, c.root) << c.program;
    free(root);
  }
}

TEST(InstallTreeTest, PrefixesUnderTheConfiguredRootMoveWithTheTree) {
  const char *saved[] = {standard_exec_prefix, standard_startfile_prefix, tooldir_base_prefix,
                         std_prefix};
  use_installed_tree("/moved/t");
  EXPECT_STREQ(standard_exec_prefix, "/moved/t/lib/vek-lib/");
  // The build's defaults derive from the install root; /usr/lib/vek/ and
  // the system start-file directories never do.
  const std::string root = VEK_INSTALL_ROOT;
  auto moved = [&](const char *setting) {
    return std::string(setting).starts_with(root + "/")
               ? "/moved/t" + std::string(setting).substr(root.size())
               : std::string(setting);
  };
  EXPECT_EQ(standard_startfile_prefix, moved(VEK_STANDARD_STARTFILE_PREFIX));
  EXPECT_EQ(tooldir_base_prefix, moved(VEK_TOOLDIR_BASE_PREFIX));
  EXPECT_STREQ(standard_exec_prefix_1, VEK_STANDARD_EXEC_PREFIX_1);
  EXPECT_STREQ(std_prefix, "/moved/t");
  // All four are new texts, which belong to the test now.
  for (const char *now :
       {standard_exec_prefix, standard_startfile_prefix, tooldir_base_prefix, std_prefix})
    free(const_cast<char *>(now));
  standard_exec_prefix = saved[0];
  standard_startfile_prefix = saved[1];
  tooldir_base_prefix = saved[2];
  std_prefix = saved[3];
}

} // namespace
} // namespace vek
