/* A program built against an older C library: it binds clock_gettime and sem_timedwait to
   their first versions (clock_gettime then lived in librt). Prints "name value" lines in
   nanoseconds of its own monotonic clock. */
#include <errno.h>
#include <semaphore.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int old_clock_gettime(clockid_t clock, struct timespec *value);
int old_sem_timedwait(sem_t *semaphore, const struct timespec *deadline);
__asm__(".symver old_clock_gettime,clock_gettime@GLIBC_2.2.5");
__asm__(".symver old_sem_timedwait,sem_timedwait@GLIBC_2.2.5");

static long long now_on(clockid_t clock) {
  struct timespec value;
  old_clock_gettime(clock, &value);
  return (long long)value.tv_sec * 1000000000LL + value.tv_nsec;
}

int main(void) {
  long long start = now_on(CLOCK_MONOTONIC);
  sleep(2);
  printf("old_clock_gettime %lld\n", now_on(CLOCK_MONOTONIC) - start);
  sem_t semaphore;
  sem_init(&semaphore, 0, 0);
  struct timespec deadline;
  old_clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  start = now_on(CLOCK_MONOTONIC);
  int result = old_sem_timedwait(&semaphore, &deadline);
  printf("old_sem_timedwait_result %d\n", result == -1 ? errno : 0);
  printf("old_sem_timedwait %lld\n", now_on(CLOCK_MONOTONIC) - start);
  return 0;
}
