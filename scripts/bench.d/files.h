/* Shared by the reference passes: walks a list of paths (one a line) and
 * reads each file whole into one buffer that grows as needed. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct file_list {
  FILE* list;
  char path[8192];
  char* buffer;
  size_t capacity;
};

static struct file_list open_list(int argc, char** argv) {
  struct file_list l = {0};
  if (argc != 2 || !(l.list = fopen(argv[1], "r"))) {
    fprintf(stderr, "usage: %s LIST\n", argv[0]);
    exit(2);
  }
  return l;
}

/* The next readable file of the list; 0 at the end. */
static int next_file(struct file_list* l, const char** text, size_t* size) {
  while (fgets(l->path, sizeof l->path, l->list)) {
    l->path[strcspn(l->path, "\n")] = 0;
    int fd = open(l->path, O_RDONLY);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      continue;
    }
    size_t want = (size_t)st.st_size + 1;
    if (want > l->capacity) {
      free(l->buffer);
      l->capacity = want * 2;
      l->buffer = malloc(l->capacity);
    }
    size_t n = 0;
    ssize_t got;
    while (n < want && (got = read(fd, l->buffer + n, want - n)) > 0) n += (size_t)got;
    close(fd);
    *text = l->buffer;
    *size = n;
    return 1;
  }
  return 0;
}
