// tarnel-demo-gateway: a local Gateway for trying and testing tarnel-console.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/build_info.hpp"
#include "options.hpp"
#include "secure_gate.hpp"
#include "server.hpp"

namespace {

constexpr const char* kProgram = "tarnel-demo-gateway";

// The demo bundle ships with this executable, so its folder stands for the bundle's path.
std::string bundle_path() {
  // Failure, for example with no procfs mounted, leaves the bundle path empty instead of throwing.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

void print_line(std::string_view line) { std::cout << line << std::endl; }

// The token file is read only when one was given. The call returns only after the signal handler
// stops the io_context.
int serve(const demo::Options& options) {
  boost::asio::io_context io;
  demo::Server server(io, {.port = options.port,
                           .bundle_port = options.bundle_port,
                           .bundle_path = bundle_path(),
                           .probe_timeout = options.probe_timeout,
                           .runs_per_minute = options.runs_per_minute,
                           .seed = options.seed,
                           .log = print_line,
                           .tls_cert = options.tls_cert,
                           .tls_key = options.tls_key,
                           .token = options.token_file.empty()
                                        ? std::string()
                                        : demo::read_token_file(options.token_file),
                           .name = options.name});
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // A set error code means the wait was cancelled rather than a signal arriving, so nothing is
  // shut down. The server is stopped before the io_context so that run() returns.
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    print_line("shutting down");
    server.stop();
    io.stop();
  });
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed stdout must not end the server in the middle of a request.
  std::signal(SIGPIPE, SIG_IGN);
  // Skips argv[0] when it exists. With argc 0 the span is empty, and with argc 3 it holds two
  // arguments.
  const std::span<const char* const> args(argv + std::min(argc, 1), argv + argc);
  // getenv gives nullptr when TUI_PORT is unset.
  const auto parsed = demo::parse_options(args, std::getenv("TUI_PORT"));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << kProgram << ": " << *error << "\n" << demo::usage(kProgram);
    // Exit code 2 marks bad arguments, 1 a failure while serving, and 0 help, version or a clean
    // shutdown.
    return 2;
  }
  const auto& options = std::get<demo::Options>(parsed);
  if (options.help) {
    std::cout << demo::usage(kProgram);
    return 0;
  }
  if (options.version) {
    std::cout << common::build_info::version_line(kProgram);
    return 0;
  }
  // Exceptions from building or running the server, reading the token file included, become exit
  // code 1.
  try {
    return serve(options);
  } catch (const std::exception& failure) {
    std::cerr << kProgram << ": " << failure.what() << "\n";
    return 1;
  }
}
