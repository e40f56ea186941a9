/* The floor of a whole run: read every file of a list once, into one reused
 * buffer, and count the bytes. usage: read_files LIST (one path a line) */
#include "files.h"

int main(int argc, char** argv) {
  struct file_list list = open_list(argc, argv);
  unsigned long long bytes = 0;
  const char* text;
  size_t size;
  while (next_file(&list, &text, &size)) bytes += size;
  printf("%llu bytes\n", bytes);
  return 0;
}
