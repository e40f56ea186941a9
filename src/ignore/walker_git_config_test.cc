/*
 * Checks that excludes_file_setting reads only the core section's key in git configuration syntax,
 * and that global_excludes_path picks the right file from the home and XDG directories. The first
 * test runs a table of configuration texts against expected values. The fixture gives each other
 * test a fresh temporary directory, removed afterwards, where write places configuration files
 * before global_excludes_path is called.
 */
#include "ignore/walker_git_config.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace bv::ignore {
namespace {

namespace fs = std::filesystem;

TEST(ExcludesFileSetting, ReadsGitConfigSyntax) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[CORE]\nEXCLUDESFILE=/x\n", "/x"},
      {"[core] excludesfile = /same-line\n", "/same-line"},
      {"[core]\n excludesfile = \"/with space\" ; comment\n", "/with space"},
      {"[core]\n excludesfile = /a#not-kept\n", "/a"},
      {"[core]\n excludesfile = \"/q\\\"uote\"\n", "/q\"uote"},
      {"[core]\n excludesfile = /first\n excludesfile = /second\n", "/second"},
      {"[core]\n excludesfile = /x\n[user]\n excludesfile = /not-core\n", "/x"},
      {"[core \"sub\"]\n excludesfile = /sub\n", std::nullopt},
      {"[user]\n name = x\n", std::nullopt},
      {"# [core]\nexcludesfile = /outside\n", std::nullopt},
      {"[core]\n bare\n excludesfile = /after-bare\n", "/after-bare"},
  };
  for (const Case& c : cases) EXPECT_EQ(excludes_file_setting(c.text), c.want) << c.text;
}

class GlobalExcludes : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "gitconfig-test-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Missing parent directories are created first, so a path such as "xdg/git/config" can be
  // written into the empty fixture directory.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel) << text;
  }
  fs::path dir_;
};

TEST_F(GlobalExcludes, DefaultsUnderTheConfigurationDirectory) {
  std::string home = (dir_ / "home").string(), xdg = (dir_ / "xdg").string();
  EXPECT_EQ(global_excludes_path({home, ""}), home + "/.config/git/ignore");
  EXPECT_EQ(global_excludes_path({home, xdg}), xdg + "/git/ignore");
  // With neither directory set, config_dir is empty and no configuration file is read, so the
  // result is the empty string.
  EXPECT_EQ(global_excludes_path({"", ""}), "");
}

TEST_F(GlobalExcludes, HomeGitconfigOverridesTheXdgOne) {
  std::string home = (dir_ / "home").string(), xdg = (dir_ / "xdg").string();
  write("xdg/git/config", "[core]\nexcludesFile = /from-xdg\n");
  EXPECT_EQ(global_excludes_path({home, xdg}), "/from-xdg");
  // The XDG file stays in place, so the next call sees both files; ~/.gitconfig is read second and
  // wins, and its leading "~" is replaced by home.
  write("home/.gitconfig", "[core]\nexcludesFile = ~/from-home\n");
  EXPECT_EQ(global_excludes_path({home, xdg}), home + "/from-home");
}

}  // namespace
}  // namespace bv::ignore
