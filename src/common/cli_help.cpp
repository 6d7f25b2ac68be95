/*
 * Formats lists of term and text entries in two ways: help_section lays them out as an aligned
 * plain-text table, and scdoc_section writes them as a man-page section. help_section chooses one
 * text column for the whole list with term_column. It then passes each text to wrap, which breaks
 * lines at spaces and indents each continuation line to that column.
 */
#include "common/cli_help.hpp"

#include <algorithm>

namespace common::cli {
namespace {

constexpr std::size_t LINE_WIDTH = 80;
constexpr std::size_t TERM_INDENT = 2;
// Terms longer than this put their text on the next line, so one long name does not push
// every other text to the right.
constexpr std::size_t MAX_TERM_COLUMN = 24;

// Terms longer than MAX_TERM_COLUMN do not count toward the width, so the column is the indent,
// plus the widest short term, plus two spaces. For example, "-h" and "--version" give 2 + 9 + 2 =
// 13, and a list with no short terms gives 4.
std::size_t term_column(std::span<const Entry> entries) {
  std::size_t widest = 0;
  for (const Entry& e : entries) {
    if (e.term.size() <= MAX_TERM_COLUMN) widest = std::max(widest, e.term.size());
  }
  return TERM_INDENT + widest + 2;
}

// scdoc reads * _ and \ as markup; the texts mean them literally.
std::string scdoc_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Words are split on single spaces, and the empty words left by doubled spaces are dropped.
// `column` tracks the current line's width and starts at `indent` because the caller has already
// placed the first line there. A word wider than `width` still goes out whole, on a line of its
// own.
std::string wrap(std::string_view text, std::size_t width, std::size_t indent) {
  std::string out;
  std::size_t column = indent;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    // A `column` greater than `indent` means the line already holds a word, so a word is never
    // moved off an empty line.
    if (column > indent && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

std::string help_section(std::string_view heading, std::span<const Entry> entries) {
  const std::size_t column = term_column(entries);
  std::string out = std::string(heading) + ":\n";
  for (const Entry& e : entries) {
    std::string line = std::string(TERM_INDENT, ' ') + std::string(e.term);
    // When a term reaches the column, leaving fewer than two spaces, its text moves to the next
    // line and is indented to the column. For example, a 30-character term against a column of 13
    // does this.
    if (line.size() + 2 > column) {
      line += '\n';
      line.append(column, ' ');
    } else {
      line.append(column - line.size(), ' ');
    }
    out += line + wrap(e.text, LINE_WIDTH, column) + '\n';
  }
  return out;
}

std::string scdoc_section(std::string_view heading, std::span<const Entry> entries) {
  std::string out = "# " + std::string(heading) + "\n";
  for (const Entry& e : entries) {
    out += "\n*" + scdoc_escaped(e.term) + "*\n\t" + scdoc_escaped(e.text) + "\n";
  }
  return out;
}

}  // namespace common::cli
