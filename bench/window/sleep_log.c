/* Preloaded into a subject: timestamps the entry to and return from every nanosleep and
 * clock_nanosleep into a file named by BENCH_SLEEP_LOG. The file is mapped shared, so a
 * record costs two vDSO clock reads and no system call, and survives the subject being killed.
 * Layout: a 64-bit record count, then records of three int64 (entered, returned, requested),
 * all in nanoseconds of CLOCK_MONOTONIC. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { Capacity = 1 << 16 };

struct Record { int64_t entered, returned, requested; };
struct Log { uint64_t count; struct Record records[Capacity]; };

static struct Log* log_;

__attribute__((constructor)) static void Open(void) {
    const char* path = getenv("BENCH_SLEEP_LOG");
    if (!path) return;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(struct Log)) == 0) {
        void* p = mmap(NULL, sizeof(struct Log), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) log_ = p;
    }
    close(fd);
}

static int64_t Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int64_t Ns(const struct timespec* t) { return (int64_t)t->tv_sec * 1000000000 + t->tv_nsec; }

static void Note(int64_t entered, int64_t requested) {
    if (!log_) return;
    uint64_t i = __atomic_fetch_add(&log_->count, 1, __ATOMIC_RELAXED);
    if (i < Capacity) log_->records[i] = (struct Record){entered, Now(), requested};
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
    static int (*real)(const struct timespec*, struct timespec*);
    if (!real) real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    int64_t entered = Now();
    int result = real(request, remaining);
    Note(entered, Ns(request));
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!real)
        real = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
            RTLD_NEXT, "clock_nanosleep");
    int64_t entered = Now();
    int64_t requested = Ns(request);
    if (flags & TIMER_ABSTIME) {
        struct timespec now;
        clock_gettime(clock, &now);
        requested -= Ns(&now);
    }
    int result = real(clock, flags, request, remaining);
    Note(entered, requested);
    return result;
}
