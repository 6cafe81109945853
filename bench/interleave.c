/* Start-up timer for a shared, noisy machine: every round runs each command
   once, in an order that rotates from round to round, so drift in the
   machine's load meets all commands alike. Reports, per command, the median
   wall time, the median of its per-round ratio to the first command (with the
   quartiles of that ratio) and the largest peak resident set seen.

     interleave [-r ROUNDS] [-w WARMUP] LABEL [NAME=VALUE...] PROGRAM [ARG...] [-- LABEL ...]

   Commands are separated by "--"; leading NAME=VALUE words set variables in
   that command's environment only. Standard input, output and error of every
   command are the null device. Output: one tab-separated line per command,
   "label  median_ms  ratio  ratio_q1  ratio_q3  max_rss_kib". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
    const char *label;
    char **argv;
    char **envp;
    double *ms;
    long max_rss_kib;
};

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* The value at fraction q of the sorted copy of v. */
static double quantile(const double *v, int n, double q, double *scratch) {
    memcpy(scratch, v, (size_t)n * sizeof *v);
    qsort(scratch, (size_t)n, sizeof *scratch, by_value);
    return scratch[(int)(q * (n - 1) + 0.5)];
}

static int names_same_variable(const char *a, const char *b) {
    size_t len = strcspn(a, "=");
    return strncmp(a, b, len) == 0 && b[len] == '=';
}

/* Takes words up to the next "--" from words[*at]; returns 0 when none are left. */
static int take(struct command *c, char **words, int count, int *at) {
    if (*at >= count) return 0;
    int start = *at, end = start;
    while (end < count && strcmp(words[end], "--") != 0) end++;
    *at = end + 1;
    if (end - start < 2) {
        fprintf(stderr, "interleave: each command needs a label and a program\n");
        exit(2);
    }
    c->label = words[start];
    int first = start + 1;
    while (first < end && strchr(words[first], '=') != NULL && words[first][0] != '/') first++;
    if (first == end) {
        fprintf(stderr, "interleave: %s has no program\n", c->label);
        exit(2);
    }
    size_t words_n = (size_t)(end > first ? end - first : 0);
    c->argv = calloc(words_n + 1, sizeof *c->argv);
    for (size_t i = 0; i < words_n; i++) c->argv[i] = words[(size_t)first + i];

    int inherited = 0;
    while (environ[inherited] != NULL) inherited++;
    c->envp = calloc((size_t)inherited + (size_t)(first - start) + 1, sizeof *c->envp);
    int n = 0;
    for (char **e = environ; *e != NULL; e++) {
        int replaced = 0;
        for (int i = start + 1; i < first; i++) replaced |= names_same_variable(words[i], *e);
        if (!replaced) c->envp[n++] = *e;
    }
    for (int i = start + 1; i < first; i++) c->envp[n++] = words[i];
    return 1;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    int rounds = 1000, warmup = 30, opt;
    while ((opt = getopt(argc, argv, "+r:w:")) != -1) {
        if (opt == 'r') rounds = atoi(optarg);
        else if (opt == 'w') warmup = atoi(optarg);
        else return 2;
    }
    if (rounds < 1 || warmup < 0 || optind >= argc) {
        fprintf(stderr, "usage: interleave [-r ROUNDS] [-w WARMUP] LABEL [NAME=VALUE...] PROGRAM [ARG...] [-- ...]\n");
        return 2;
    }
    struct command *cmds = calloc((size_t)argc, sizeof *cmds);
    int n = 0, at = optind;
    while (take(&cmds[n], argv, argc, &at)) cmds[n++].ms = calloc((size_t)rounds, sizeof(double));

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (int r = -warmup; r < rounds; r++) {
        for (int j = 0; j < n; j++) {
            struct command *c = &cmds[(j + (r < 0 ? 0 : r)) % n];
            pid_t pid;
            int status;
            struct rusage usage;
            double start = now_ms();
            if (posix_spawn(&pid, c->argv[0], &quiet, NULL, c->argv, c->envp) != 0) {
                perror(c->argv[0]);
                return 1;
            }
            if (wait4(pid, &status, 0, &usage) < 0) {
                perror("wait4");
                return 1;
            }
            double took = now_ms() - start;
            if (r < 0) continue;
            c->ms[r] = took;
            if (usage.ru_maxrss > c->max_rss_kib) c->max_rss_kib = usage.ru_maxrss;
        }
    }

    double *ratio = calloc((size_t)rounds, sizeof *ratio);
    double *scratch = calloc((size_t)rounds, sizeof *scratch);
    for (int i = 0; i < n; i++) {
        for (int r = 0; r < rounds; r++) ratio[r] = cmds[i].ms[r] / cmds[0].ms[r];
        printf("%s\t%.4f\t%.4f\t%.4f\t%.4f\t%ld\n", cmds[i].label, quantile(cmds[i].ms, rounds, 0.5, scratch),
               quantile(ratio, rounds, 0.5, scratch), quantile(ratio, rounds, 0.25, scratch),
               quantile(ratio, rounds, 0.75, scratch), cmds[i].max_rss_kib);
    }
    return 0;
}
