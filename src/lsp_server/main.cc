// brevander-lsp: the language server, speaking the protocol on standard
// input and output and logging to standard error.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lsp/server.h"
#include "lsp/transport.h"
#include "lsp_server/service.h"

namespace {

constexpr std::string_view kHelp =
    "usage: brevander-lsp [--help | --version]\n"
    "\n"
    "The brevander language server. An editor starts it and speaks the\n"
    "Language Server Protocol with it on standard input and output; it logs to\n"
    "standard error. It checks each workspace folder as `brevander check FOLDER`\n"
    "does, with the same pyproject.toml, and publishes the findings as\n"
    "diagnostics, open files or not; an open file is measured again from the\n"
    "editor's text as it is typed. Quick fixes write the opt-out markers\n"
    "brevander-mark writes, and hover tells the word count and limit of a block.\n"
    "\n"
    "Options:\n"
    "  --help     Show this text.\n"
    "  --version  Print `brevander-lsp <version>`.\n"
    "\n"
    "Exit status: 0 after `shutdown` and `exit`, 1 after `exit` without\n"
    "`shutdown` or at the end of the input, 2 on a usage error.\n";

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away must not kill the server: writes then fail.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && arg == "--version") {
      write_all(1, "brevander-lsp " BREVANDER_VERSION "\n");
      return 0;
    }
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      write_all(1, kHelp);
      return 0;
    }
    write_all(2, "brevander-lsp: takes no arguments but --help or --version\n");
    return 2;
  }
  bv::lsp::FdSink sink(1);
  bv::lsp::MessageWriter writer(sink);
  auto send = [&writer](const bv::lsp::Json& message) { writer.send(message); };
  bv::lsp::Server server({"brevander-lsp", BREVANDER_VERSION}, send, [](std::string_view line) {
    write_all(2, std::string("brevander-lsp: ").append(line).append("\n"));
  });
  bv::lsp::Service service(server, send);
  bv::lsp::FdSource source(0);
  bv::lsp::MessageReader reader(source);
  const int code = bv::lsp::serve(server, reader);
  // The worker may be in the middle of a folder's check, which nothing
  // interrupts; everything sent is written already, so the process ends
  // without waiting for it.
  std::_Exit(code);
}
