/* The start-up floor: the least a statically linked program can do to
   answer a command, one line on standard output. */
#include <unistd.h>

int main(void) {
    static const char line[] = "floor called\n";
    return write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
