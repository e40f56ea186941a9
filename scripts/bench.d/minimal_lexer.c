/* A minimal single-pass Python lexer, the yardstick for a whole run: reads
 * every file of a list once and walks every byte through a character-class
 * switch that tracks comments and quoted strings (single and triple quotes,
 * backslash escapes), counting the words inside them.
 * usage: minimal_lexer LIST (one path a line) */
#include "files.h"

enum state { CODE, COMMENT, STRING };

static int is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int main(int argc, char** argv) {
  struct file_list list = open_list(argc, argv);
  unsigned long long words = 0, comments = 0, strings = 0;
  const char* text;
  size_t size;
  while (next_file(&list, &text, &size)) {
    enum state state = CODE;
    char quote = 0;
    int triple = 0, in_word = 0;
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = (unsigned char)text[i];
      switch (state) {
        case CODE:
          switch (c) {
            case '#': state = COMMENT; ++comments; in_word = 0; break;
            case '\'': case '"':
              quote = (char)c;
              triple = i + 2 < size && text[i + 1] == quote && text[i + 2] == quote;
              if (triple) i += 2;
              state = STRING; ++strings; in_word = 0;
              break;
            default: break;
          }
          break;
        case COMMENT:
          if (c == '\n' || c == '\r') { state = CODE; break; }
          if (is_space(c)) in_word = 0;
          else if (!in_word) { in_word = 1; ++words; }
          break;
        case STRING:
          if (c == '\\') { ++i; break; }
          if (c == (unsigned char)quote) {
            if (!triple) { state = CODE; break; }
            if (i + 2 < size && text[i + 1] == quote && text[i + 2] == quote) { i += 2; state = CODE; break; }
          }
          if (c == '\n' && !triple) { state = CODE; break; }
          if (is_space(c)) in_word = 0;
          else if (!in_word) { in_word = 1; ++words; }
          break;
      }
    }
  }
  printf("%llu comments, %llu strings, %llu words\n", comments, strings, words);
  return 0;
}
