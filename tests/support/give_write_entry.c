/* give_write_entry PATH UID: gives the host account UID an access-list
 * entry that lets it write PATH (access_list.h), for a shell command of a
 * test; exits other than 0, saying why, where it cannot. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "access_list.h"

int main(int argc, char** argv) {
  char* end = NULL;
  const unsigned long uid = argc == 3 ? strtoul(argv[2], &end, 10) : 0;
  if (argc != 3 || !*argv[2] || *end || uid >= UINT32_MAX) {
    fprintf(stderr, "usage: give_write_entry PATH UID\n");
    return 2;
  }
  const int error = GiveWriteEntry(argv[1], (uint32_t)uid);
  if (error) {
    fprintf(stderr, "give_write_entry: %s: %s\n", argv[1], strerror(error));
    return 1;
  }
  return 0;
}
