// Behaviour of the binary that depends on what its standard output is: a
// pipe whose reader has gone, or a terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

[[noreturn]] void exec_binary(const std::vector<std::string>& args, const std::vector<std::string>& env) {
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
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        std::vector<std::string>{"--rules"},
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
  std::ofstream(dir / "parens.py") << comment << "x = " << repeat("(", 199) << "1"
                                   << repeat(")", 199) << "\n";
  // As deep as the parser goes: its bracket limit, each bracket holding
  // expressions nested without brackets.
  std::ofstream(dir / "deepest.py") << comment << "x = "
                                    << repeat("(lambda: lambda: lambda: lambda: ", 200) << "1"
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
