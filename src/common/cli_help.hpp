#pragma once
// What --help and the man pages say about a program's options, environment, files and exit
// status: each fact is written once, as an entry, and formatted for either.
#include <span>
#include <string>
#include <string_view>

namespace common::cli {

/// One option, variable, file or exit status: its name and what it means.
struct Entry {
  std::string_view term;
  std::string_view text;
};

/// The entries under a heading for --help: terms in a column, texts wrapped beside them to
/// fit 80 columns (below the term when it leaves no room).
std::string help_section(std::string_view heading, std::span<const Entry> entries);

/// The entries as a man page section in scdoc: each term in bold, its text indented below.
std::string scdoc_section(std::string_view heading, std::span<const Entry> entries);

/// `text` wrapped to `width` columns, each line after the first indented by `indent`.
std::string wrap(std::string_view text, std::size_t width, std::size_t indent);

}  // namespace common::cli
