// Prints the bv_unicode library's answers, for compare_with_cpython.py.
//   unicode_dump chars         one line per code point 0..10FFFF:
//                              HEX TAB FLAGS TAB LOWER TAB NFKC TAB NAME
//                              (FLAGS: W White_Space, A alphanumeric,
//                              S identifier start, C identifier continue,
//                              P printable; LOWER, NFKC: hex code points)
//   unicode_dump lookup FILE   per line of FILE (a name): the code point in
//                              hex, or -1
//   unicode_dump nfkc FILE     per line of FILE (hex code points): NFKC of
//                              that text, in hex
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "unicode/chars.h"
#include "unicode/identifier_chars.h"
#include "unicode/names.h"
#include "unicode/normalize.h"

namespace {

using namespace bv::unicode;

void put_hex(std::u32string_view s, std::string& out) {
  char buf[16];
  for (size_t k = 0; k < s.size(); ++k) {
    std::snprintf(buf, sizeof buf, k ? " %X" : "%X", unsigned(s[k]));
    out += buf;
  }
}

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out.push_back(decode(s, i));
  return out;
}

int chars() {
  std::string line;
  for (char32_t c = 0; c < 0x110000; ++c) {
    line.clear();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X\t", unsigned(c));
    line += buf;
    if (is_white_space(c)) line += 'W';
    if (is_alphanumeric(c)) line += 'A';
    if (is_identifier_start(c)) line += 'S';
    if (is_identifier_continue(c)) line += 'C';
    if (is_printable(c)) line += 'P';
    line += '\t';
    char lower[kMaxLowerBytes];
    const size_t n = write_lower(c, lower);
    // Surrogates have no UTF-8 form; their mapping is themselves.
    if (c >= 0xD800 && c <= 0xDFFF)
      put_hex(std::u32string(1, c), line);
    else
      put_hex(decode_all(std::string_view(lower, n)), line);
    line += '\t';
    put_hex(nfkc(std::u32string(1, c)), line);
    line += '\t';
    line += char_name(c);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

int lookup(const char* path) {
  std::ifstream in(path);
  std::string name;
  while (std::getline(in, name)) std::printf("%X\n", unsigned(lookup_char_name(name)));
  return 0;
}

int normalize(const char* path) {
  std::ifstream in(path);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::u32string text;
    std::string word;
    while (words >> word) text.push_back(char32_t(std::stoul(word, nullptr, 16)));
    out.clear();
    put_hex(nfkc(text), out);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "chars" && argc == 2) return chars();
  if (mode == "lookup" && argc == 3) return lookup(argv[2]);
  if (mode == "nfkc" && argc == 3) return normalize(argv[2]);
  std::cerr << "usage: unicode_dump chars | lookup FILE | nfkc FILE\n";
  return 2;
}
