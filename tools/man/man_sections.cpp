// Fills in a man page's scdoc source: copies standard input to standard output, replacing the
// line "@SECTIONS@" with the sections the program's --help shares and "@VERSION@" with the
// version, so that both say the same.
#include <iostream>
#include <string>
#include <string_view>

#include "app/cli_options.hpp"
#include "common/build_info.hpp"
#include "demo_gateway/options.hpp"

int main(int argc, char** argv) {
  const std::string_view program = argc == 2 ? argv[1] : "";
  std::string sections;
  if (program == "tarnel-console") {
    sections = app::cli::man_sections();
  } else if (program == "tarnel-demo-gateway") {
    sections = demo::man_sections();
  } else {
    std::cerr << "usage: man_sections tarnel-console|tarnel-demo-gateway <page.scd\n";
    return 2;
  }
  constexpr std::string_view VERSION_MARK = "@VERSION@";
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "@SECTIONS@") {
      std::cout << sections;
      continue;
    }
    if (const auto at = line.find(VERSION_MARK); at != std::string::npos) {
      line.replace(at, VERSION_MARK.size(), common::build_info::VERSION);
    }
    std::cout << line << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
