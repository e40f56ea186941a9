// Runs every case under tests/cases against the built binary.
//
// A case is a directory holding:
//   args     the arguments, one per line (required); \xNN stands for a byte
//   tree/    files copied into a fresh temporary directory, the run's cwd
//   setup    optional shell script run in that directory first (for what git
//            cannot hold: unreadable directories, fifos, odd names)
//   stdin    optional: fed to standard input
//   env      optional: NAME=value lines added to (or replacing) the environment
//   unprivileged  optional, empty: when the tests run as root, the binary runs
//            as nobody, so that permission bits take effect
//   memory   optional: the run's address-space limit in MiB; such a case is
//            skipped when the tests are built with AddressSanitizer, whose
//            shadow memory does not fit under a limit, and where the limit
//            does not take effect (under qemu-user)
//   stdout, stderr, exit   the expected outputs (missing files mean empty / 0)
// In expected outputs, $ROOT stands for the canonical temporary directory.
//
// BREVANDER_E2E_BINARY and BREVANDER_E2E_CASES, when set, name the program
// and the case folder in place of the ones of the build: so the same cases
// run a copy of the program inside another root file system (chroot), or a
// program built for another processor through an emulator's wrapper script.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string read_file(const fs::path& p, bool* exists = nullptr) {
  std::ifstream in(p, std::ios::binary);
  if (exists) *exists = bool(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

// Decodes \xNN escapes, so that arguments can hold bytes that are not UTF-8.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(s[i + 2]) &&
        isxdigit(s[i + 3])) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct Outcome {
  std::string out, err;
  int code = -1;
};

// Runs the binary in `cwd`; `address_space` (bytes) limits its memory when
// not zero.
Outcome run_in(const fs::path& cwd, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& input, bool drop_root,
               rlim_t address_space) {
  fs::path out_file = cwd.parent_path() / "stdout", err_file = cwd.parent_path() / "stderr",
           in_file = cwd.parent_path() / "stdin";
  std::ofstream(in_file, std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int in = open(in_file.c_str(), O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (drop_root && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    const rlimit limit{address_space, address_space};
    if (address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.out = read_file(out_file);
  o.err = read_file(err_file);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// The setting of the environment variable `name`, or `fallback`.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string binary() { return setting("BREVANDER_E2E_BINARY", BREVANDER_BINARY); }
fs::path cases_dir() { return setting("BREVANDER_E2E_CASES", CASES_DIR); }

// Whether an address-space limit set here takes effect. qemu-user, which
// runs the tests of a cross build, accepts setrlimit(RLIMIT_AS) and ignores
// it, since the emulator's own memory would have to fit under it; getrlimit
// then still reports the old limit. The probe lowers the soft limit a
// little and puts it back.
bool address_space_limits_work() {
  rlimit old{};
  if (getrlimit(RLIMIT_AS, &old) != 0) return false;
  rlimit probe = old;
  probe.rlim_cur = old.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 46 : old.rlim_cur - 1;
  if (setrlimit(RLIMIT_AS, &probe) != 0) return false;
  rlimit now{};
  const bool read = getrlimit(RLIMIT_AS, &now) == 0;
  if (setrlimit(RLIMIT_AS, &old) != 0) return false;
  return read && now.rlim_cur == probe.rlim_cur;
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, Case) {
  fs::path dir = cases_dir() / GetParam();
  bool has;
  const std::string memory = read_file(dir / "memory", &has);
  if (has && kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more than the limit";
  if (has && !address_space_limits_work())
    GTEST_SKIP() << "an address-space limit does not take effect here (an emulator)";
  const rlim_t address_space = has ? rlim_t(std::stoul(memory)) << 20 : 0;
  fs::path tmp =
      fs::temp_directory_path() / ("brevander-e2e-" + std::to_string(getpid()) + "-" + GetParam());
  fs::remove_all(tmp);
  fs::path work = tmp / "work";
  fs::create_directories(work);
  if (fs::exists(dir / "tree"))
    fs::copy(dir / "tree", work, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::string root = fs::canonical(work).string();

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + (tmp / "home").string(),
                                  "XDG_CONFIG_HOME=" + (tmp / "home/.config").string()};
  for (auto& line : lines_of(read_file(dir / "env", &has))) {
    replace_all(line, "$ROOT", root);
    std::string name = line.substr(0, line.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(line);
  }
  if (fs::exists(dir / "setup")) {
    std::string cmd =
        "cd '" + root + "' && ROOT='" + root + "' sh '" + (dir / "setup").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "setup failed";
  }

  std::vector<std::string> args = {binary()};
  for (auto& a : lines_of(read_file(dir / "args"))) args.push_back(unescape(a));
  Outcome got = run_in(work, args, env, read_file(dir / "stdin"), fs::exists(dir / "unprivileged"),
                       address_space);
  replace_all(got.out, root, "$ROOT");
  replace_all(got.err, root, "$ROOT");

  // Restore permissions a setup script may have taken away, then clean up.
  if (std::system(("chmod -R u+rwx '" + tmp.string() + "' 2>/dev/null").c_str()) != 0) {
    // Nothing to restore.
  }
  fs::remove_all(tmp);

  std::string want_exit = read_file(dir / "exit", &has);
  EXPECT_EQ(got.code, has ? std::stoi(want_exit) : 0);
  EXPECT_EQ(got.out, read_file(dir / "stdout"));
  EXPECT_EQ(got.err, read_file(dir / "stderr"));
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cases_dir()))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(case_names()), [](const auto& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
