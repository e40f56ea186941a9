// Behaviour of the binary that depends on what its standard output is (a
// pipe whose reader has gone, a non-blocking pipe, a terminal, a file under
// a size limit) and on the resources it is given.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

[[noreturn]] void exec_binary(const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  std::vector<char*> argv = {const_cast<char*>(BREVANDER_BINARY)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(BREVANDER_BINARY, argv.data(), envp.data());
  _exit(127);
}

// The reader of standard output has closed before anything is written.
TEST(Process, BrokenPipeEndsQuietlyWithZero) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"--rules"},
        std::vector<std::string>{"check", "/nonexistent-dir/../"}}) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    close(out[0]);  // nobody will read
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(err[0]);
      exec_binary(args, {"PATH=/usr/bin:/bin"});
    }
    close(out[1]);
    close(err[1]);
    std::string stderr_text = drain(err[0]);
    close(err[0]);
    int code = wait_exit(pid);
    if (args[0] == "check") {
      // A run that fails before reporting writes nothing to stdout at all.
      EXPECT_EQ(code, 2);
    } else {
      EXPECT_EQ(code, 0) << args[0];
      EXPECT_EQ(stderr_text, "") << args[0];
    }
  }
}

// Any other write failure is a run error.
TEST(Process, FailedWriteIsAnError) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    dup2(err[1], 2);
    close(err[0]);
    exec_binary({"--rules"}, {"PATH=/usr/bin:/bin"});
  }
  close(err[1]);
  std::string stderr_text = drain(err[0]);
  close(err[0]);
  EXPECT_EQ(wait_exit(pid), 2);
  EXPECT_EQ(stderr_text, "error: could not write to stdout: No space left on device\n");
}

// Runs `check` on a clean file with standard output on a terminal.
std::string on_terminal(const std::vector<std::string>& extra_env) {
  fs::path dir = fs::temp_directory_path() / ("brevander-tty-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "clean.py") << "x = 1\n";
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    exec_binary({"check", "clean.py"}, env);
  }
  std::string out = drain(master);  // ends with EIO once the child is gone
  close(master);
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all(dir);
  return out;
}

TEST(Process, AllClearIsGreenOnlyOnATerminalWithoutNoColor) {
  // The terminal turns "\n" into "\r\n".
  EXPECT_EQ(on_terminal({}), "\x1b[32mAll checks passed!\x1b[0m\r\n");
  EXPECT_EQ(on_terminal({"NO_COLOR="}), "\x1b[32mAll checks passed!\x1b[0m\r\n");
  EXPECT_EQ(on_terminal({"NO_COLOR=0"}), "All checks passed!\r\n");
  EXPECT_EQ(on_terminal({"NO_COLOR=1"}), "All checks passed!\r\n");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A temporary tree of many findings, some of them BVR003 clusters: 20 files
// of 200 two-line comments of 13 words each, over a limit of 3, drawn from
// 400 texts so that each text is repeated in 10 places.
class FindingsTree {
 public:
  FindingsTree()
      : dir_(fs::temp_directory_path() / ("brevander-proc-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tree");
    std::ofstream(dir_ / "tree" / "pyproject.toml") << "[tool.brevander]\ncomment-max-volume = 3\n";
    uint64_t state = 1;
    auto word = [&] {
      state = state * 6364136223846793005u + 1442695040888963407u;
      std::string w = "w";
      w += std::to_string((state >> 33) % 3000);
      w += 'x';
      return w;
    };
    std::vector<std::string> texts;
    for (int t = 0; t < 400; ++t) {
      std::ostringstream text;
      text << "#";
      for (int w = 0; w < 6; ++w) text << ' ' << word();
      text << "\n#";
      for (int w = 0; w < 6; ++w) text << ' ' << word();
      texts.push_back(text.str());
    }
    for (int f = 0; f < 20; ++f) {
      std::ostringstream name;
      name << 'm' << f << ".py";
      std::ofstream out(dir_ / "tree" / name.str());
      for (int i = 0; i < 200; ++i)
        out << texts[(f * 200 + i) % 400] << " v" << i << "\nx" << i << " = 1\n";
    }
  }
  ~FindingsTree() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// How one run of the binary ended.
struct Ended {
  int code = -1;   // the exit code, when it exited
  int signal = 0;  // the signal that killed it, when one did
  std::string out, err;
};

// Runs the binary in `cwd` with standard output and error going to files,
// after `in_child` has run in the child (to set limits), with `env` for
// its environment.
Ended run_to_files(
    const fs::path& cwd, const std::vector<std::string>& args,
    const std::function<void()>& in_child = [] {},
    const std::vector<std::string>& env = {"PATH=/usr/bin:/bin"}) {
  const fs::path out = cwd / "stdout.txt", err = cwd / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    in_child();
    exec_binary(args, env);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ended ended;
  if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  ended.out = read_all(out);
  ended.err = read_all(err);
  fs::remove(out);
  fs::remove(err);
  return ended;
}

void set_limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// Each directory named on the command line holds a descriptor for the
// whole run: naming more of them than the soft descriptor limit allows
// still works, the limit being raised to the hard one.
TEST(Process, MoreDirectoriesThanTheSoftDescriptorLimit) {
  const fs::path dir = fs::temp_directory_path() / ("brevander-fds-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::vector<std::string> args = {"check"};
  for (int d = 0; d < 100; ++d) {
    std::string name = "d";
    name += std::to_string(d);
    fs::create_directories(dir / name);
    std::ofstream(dir / name / "m.py") << "# a comment\nx = 1\n";
    args.push_back(name);
  }
  const Ended ended = run_to_files(dir, args, [] {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 48;
    setrlimit(RLIMIT_NOFILE, &limit);
  });
  fs::remove_all(dir);
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
}

#if BREVANDER_LINKS_JEMALLOC
// The allocator's settings are compiled into the program, so that a run is
// as fast as it is with nothing set in its environment: jemalloc, asked
// there only to print its statistics at exit, shows them in force.
TEST(Process, AllocatorSettingsAreCompiledIn) {
  const fs::path dir = fs::temp_directory_path() / ("brevander-alloc-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "m.py") << "# a comment\nx = 1\n";
  const Ended ended = run_to_files(dir, {"check", "m.py"}, [] {},
                                   {"PATH=/usr/bin:/bin", "MALLOC_CONF=stats_print:true"});
  fs::remove_all(dir);
  EXPECT_EQ(ended.code, 0);
  EXPECT_NE(ended.err.find("opt.oversize_threshold: 0\n"), std::string::npos) << ended.err;
  EXPECT_NE(ended.err.find("opt.narenas: 1\n"), std::string::npos) << ended.err;
}
#endif

// A file-size limit ends the report as a full disk does: an error, not a
// signal.
TEST(Process, FileSizeLimitIsAWriteError) {
  FindingsTree tree;
  const Ended ended = run_to_files(tree.dir(), {"check", "--format", "json", "tree"},
                                   [] { set_limit(RLIMIT_FSIZE, 65536); });
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.code, 2);
  EXPECT_EQ(ended.err, "error: could not write to stdout: File too large\n");
  EXPECT_EQ(ended.out.size(), 65536u);
}

// Warnings that cannot be written fail the run as a report would, and no
// report follows them.
TEST(Process, FailedWarningsWriteIsAnError) {
  FindingsTree tree;
  std::ofstream(tree.dir() / "tree" / "marker.py")
      << "# !BVR002,NOPE\n# one two three four\n# five\n";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.dir().c_str()) != 0) _exit(127);
    int full = open("/dev/full", O_WRONLY);
    dup2(out[1], 1);
    dup2(full, 2);
    close(out[0]);
    exec_binary({"check", "tree"}, {"PATH=/usr/bin:/bin"});
  }
  close(out[1]);
  const std::string out_text = drain(out[0]);
  close(out[0]);
  EXPECT_EQ(wait_exit(pid), 2);
  EXPECT_EQ(out_text, "");
}

// Reads all of `fd` after waiting a while, so that a writer fills the pipe
// first.
std::string drain_later(int fd) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return drain(fd);
}

// Standard output and error on non-blocking pipes that fill up: the writer
// waits for room, and both reach their readers whole.
TEST(Process, NonBlockingPipesGetEverything) {
  FindingsTree tree;
  // Every block carries an unknown code in its marker, so that the warnings
  // too are far more than a pipe holds.
  {
    std::ofstream(tree.dir() / "tree" / "pyproject.toml", std::ios::app) << "";
    std::ofstream out(tree.dir() / "tree" / "markers.py");
    for (int i = 0; i < 2000; ++i)
      out << "# !BVR002,NOT-A-CODE-" << i << "\n# one two three four\n# five six\nx = 1\n";
  }
  const std::vector<std::string> args = {"check", "--format", "json", "tree"};
  const Ended expected = run_to_files(tree.dir(), args);
  ASSERT_EQ(expected.code, 1);
  ASSERT_GT(expected.out.size(), 1u << 20);
  ASSERT_GT(expected.err.size(), 1u << 17);

  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  // The flag belongs to the pipe's open file, shared with the child.
  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  fcntl(err[1], F_SETFL, fcntl(err[1], F_GETFL) | O_NONBLOCK);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.dir().c_str()) != 0) _exit(127);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    exec_binary(args, {"PATH=/usr/bin:/bin"});
  }
  close(out[1]);
  close(err[1]);
  std::string err_text;
  std::thread err_reader([&] { err_text = drain_later(err[0]); });
  const std::string out_text = drain_later(out[0]);
  err_reader.join();
  close(out[0]);
  close(err[0]);
  EXPECT_EQ(wait_exit(pid), 1);
  EXPECT_EQ(out_text.size(), expected.out.size());
  EXPECT_TRUE(out_text == expected.out);
  EXPECT_EQ(err_text.size(), expected.err.size());
  EXPECT_TRUE(err_text == expected.err);
}

// Lines of `text` (each ending with a line break) that all start with one of
// `prefixes`.
bool only_lines_starting(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return false;
    std::string_view line = text.substr(0, nl);
    bool ok = false;
    for (std::string_view p : prefixes) ok = ok || line.starts_with(p);
    if (!ok) return false;
    text.remove_prefix(nl + 1);
  }
  return true;
}

// Under every address-space limit from the smallest the program starts with
// up to one it needs no more than, a run ends with its report, or with
// files skipped for want of memory, or with "error: out of memory" and exit
// 2; never with a signal (an abort would also leave a core file).
TEST(Process, OutOfMemoryEndsCleanlyUnderEveryLimit) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a limit";
#if defined(BREVANDER_EMULATED)
  GTEST_SKIP() << "the emulator ignores address-space limits";
#endif
  FindingsTree tree;
  const std::vector<std::string> args = {"check", "--format", "json", "tree"};
  const Ended full = run_to_files(tree.dir(), args);
  ASSERT_EQ(full.code, 1);
  ASSERT_EQ(full.err, "");
  ASSERT_NE(full.out.find("\"BVR003\""), std::string::npos);

  auto run_under = [&](rlim_t limit) {
    return run_to_files(tree.dir(), args, [&] {
      set_limit(RLIMIT_CORE, 0);
      set_limit(RLIMIT_AS, limit);
    });
  };
  // Too little for the kernel to map the program (it is killed before it
  // runs, having written nothing) or for the dynamic loader to map the
  // libraries: no run at all.
  auto starts = [&](rlim_t limit) {
    const Ended ended = run_under(limit);
    const bool unmapped = ended.signal == SIGSEGV && ended.out.empty() && ended.err.empty();
    const bool unloaded =
        ended.code == 127 &&
        ended.err.find("error while loading shared libraries") != std::string::npos;
    return !unmapped && !unloaded;
  };
  // The smallest limit, to a step, that the program starts under.
  constexpr rlim_t kStep = 1 << 20;
  rlim_t below = 4 << 20, above = rlim_t(1) << 30;
  ASSERT_FALSE(starts(below));
  ASSERT_TRUE(starts(above));
  while (above - below > kStep) {
    const rlim_t mid = below + (above - below) / 2;
    (starts(mid) ? above : below) = mid;
  }

  int failed = 0, reported = 0, full_in_a_row = 0;
  for (rlim_t limit = above; limit <= (rlim_t(1) << 30) && full_in_a_row < 3; limit += kStep) {
    const Ended ended = run_under(limit);
    std::string at = "under ";
    at += std::to_string(limit >> 10);
    at += " KiB";
    ASSERT_EQ(ended.signal, 0) << at << ": " << ended.err;
    if (ended.code != 1 || !ended.err.empty()) full_in_a_row = 0;
    if (ended.code == 2) {
      ++failed;
      ASSERT_TRUE(ended.err.ends_with("error: out of memory\n")) << at << ": " << ended.err;
      // Before it, only the warnings of files skipped for want of memory.
      EXPECT_TRUE(only_lines_starting(ended.err, {"warning: ", "  ", "error: out of memory"}))
          << at << ": " << ended.err;
      // A report cut short when memory ran out while writing it is the one
      // the run would have written, cut; with no file skipped, the full one.
      if (ended.err == "error: out of memory\n") {
        EXPECT_TRUE(full.out.starts_with(ended.out)) << at;
      }
      continue;
    }
    ASSERT_EQ(ended.code, 1) << at << ": " << ended.err;
    ++reported;
    if (ended.err.empty()) {
      EXPECT_TRUE(ended.out == full.out) << at;
      ++full_in_a_row;
    } else {
      EXPECT_TRUE(only_lines_starting(ended.err, {"warning: ", "  "})) << at << ": " << ended.err;
      EXPECT_NE(ended.err.find(": out of memory\n"), std::string::npos) << at;
      EXPECT_NE(ended.out.find("\"complete\": false"), std::string::npos) << at;
      EXPECT_TRUE(ended.out.ends_with("}\n")) << at;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(reported, 0);
}

struct RunResult {
  int code;
  std::string out, err;
};

// Runs `check` on `path` with the stack limit set to `stack_limit` bytes (0:
// as inherited) before the binary starts.
RunResult check_with_stack_limit(const std::string& path, rlim_t stack_limit) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "no pipe"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (stack_limit != 0) {
      rlimit rl;
      getrlimit(RLIMIT_STACK, &rl);
      rl.rlim_cur = stack_limit;
      if (setrlimit(RLIMIT_STACK, &rl) != 0) _exit(126);
    }
    exec_binary({"check", path}, {"PATH=/usr/bin:/bin"});
  }
  close(out[1]);
  close(err[1]);
  RunResult run;
  // Standard error is small here: read after standard output.
  run.out = drain(out[0]);
  run.err = drain(err[0]);
  close(out[0]);
  close(err[0]);
  run.code = wait_exit(pid);
  return run;
}

// However low the stack limit, the files the parser accepts are measured,
// as deep as it allows: parsing has a stack of its own.
TEST(Process, ALowStackLimitDoesNotStopDeeplyNestedFiles) {
  fs::path dir = fs::temp_directory_path() / ("brevander-stack-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string comment = "# " + repeat("word ", 160) + "\n";
  std::ofstream(dir / "parens.py")
      << comment << "x = " << repeat("(", 199) << "1" << repeat(")", 199) << "\n";
  // As deep as the parser goes: its bracket limit, each bracket holding
  // expressions nested without brackets.
  std::ofstream(dir / "deepest.py")
      << comment << "x = " << repeat("(lambda: lambda: lambda: lambda: ", 200) << "1"
      << repeat(")", 200) << "\n";
  const RunResult plain = check_with_stack_limit(dir.string(), 0);
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.out.find("2 findings"), std::string::npos) << plain.out;
  for (rlim_t limit : {rlim_t(256) << 10, rlim_t(64) << 10}) {
    const RunResult low = check_with_stack_limit(dir.string(), limit);
    EXPECT_EQ(low.code, plain.code) << limit;
    EXPECT_EQ(low.out, plain.out) << limit;
    EXPECT_EQ(low.err, plain.err) << limit;
  }
  fs::remove_all(dir);
}

}  // namespace
