#pragma once
// Numbered names for tests that build many records.
#include <cstdio>
#include <string>

/// `prefix` followed by `i`, as "r7". Built with snprintf: GCC 12 misreads a short literal plus
/// std::to_string as an overlapping copy (-Wrestrict) once inlined into a loop.
inline std::string numbered(const char* prefix, std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%zu", prefix, i);
  return text;
}
