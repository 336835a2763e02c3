/* What a program sees of time under the sim: each mode prints lines "name value", values in
   nanoseconds of the program's own clocks unless the name says otherwise. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Widened to long long before the multiplication, so that the seconds cannot overflow where time_t
   is narrower. */
static long long ns_of(const struct timespec *value) {
  return (long long)value->tv_sec * 1000000000LL + value->tv_nsec;
}

static long long now_on(clockid_t clock) {
  struct timespec value;
  clock_gettime(clock, &value);
  return ns_of(&value);
}

/* The clock that the modes measure their spans on; setting the time of day does not move it. */
static long long now(void) { return now_on(CLOCK_MONOTONIC); }

/* Flushed line by line, so that each result is out before the program blocks in its next wait or
   forks. */
static void report(const char *name, long long value) {
  printf("%s %lld\n", name, value);
  fflush(stdout);
}

/* Brackets each kind of sleep with two clock readings and reports the difference. The first sleep,
   of 1.5 s, is seen on three clocks at once: if they run together, each shows about 1500000000. */
static int sleeps(void) {
  long long start = now();
  long long real_start = now_on(CLOCK_REALTIME);
  long long boot_start = now_on(CLOCK_BOOTTIME);
  struct timespec pause = {1, 500000000};
  nanosleep(&pause, NULL);
  report("nanosleep", now() - start);
  report("realtime", now_on(CLOCK_REALTIME) - real_start);
  report("boottime", now_on(CLOCK_BOOTTIME) - boot_start);
  start = now();
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  /* With TIMER_ABSTIME the sleep ends when the clock reaches this instant, two seconds after the
     reading, rather than after a span of that length. */
  until.tv_sec += 2;
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL);
  report("clock_nanosleep_absolute", now() - start);
  start = now();
  usleep(250000);
  report("usleep", now() - start);
  start = now();
  sleep(3);
  report("sleep", now() - start);
  struct timeval before, after;
  gettimeofday(&before, NULL);
  time_t seconds = time(NULL);
  sleep(2);
  gettimeofday(&after, NULL);
  report("gettimeofday_us",
         (after.tv_sec - before.tv_sec) * 1000000LL + after.tv_usec - before.tv_usec);
  report("time", (long long)(time(NULL) - seconds));
  /* start was last set before the three-second sleep, so this difference also covers the
     two-second one: about 5 s in all. The coarse clock shares CLOCK_MONOTONIC's origin, which is
     what allows subtracting one from the other, but it may lag by a tick. */
  report("coarse", now_on(CLOCK_MONOTONIC_COARSE) - start);
  return 0;
}

/* Gives every waiting call a timeout and nothing that could become ready, so each must run its
   full time. */
static int waits(void) {
  long long start = now();
  poll(NULL, 0, 300);
  report("poll", now() - start);
  start = now();
  struct timeval timeout = {0, 400000};
  select(0, NULL, NULL, NULL, &timeout);
  report("select", now() - start);
  /* Linux writes the time not slept back into select's timeout, so a wait that ran out leaves 0. */
  report("select_left_us", timeout.tv_sec * 1000000LL + timeout.tv_usec);
  start = now();
  struct timespec span = {0, 450000000};
  pselect(0, NULL, NULL, NULL, &span, NULL);
  report("pselect", now() - start);
  start = now();
  /* pselect does not change its timeout, so span still holds 450 ms here. */
  ppoll(NULL, 0, &span, NULL);
  report("ppoll", now() - start);
  int epoll_fd = epoll_create1(0);
  struct epoll_event event;
  start = now();
  epoll_wait(epoll_fd, &event, 1, 500);
  report("epoll_wait", now() - start);
  start = now();
  epoll_pwait(epoll_fd, &event, 1, 600, NULL);
  report("epoll_pwait", now() - start);
  /* A pipe nobody writes: the timeout is world time. */
  int ends[2];
  if (pipe(ends) != 0) {
    return 1;
  }
  /* The write end stays open in this process: were it closed, poll would report a hang-up at once
     instead of running to its timeout and returning 0. */
  struct pollfd entry = {ends[0], POLLIN, 0};
  start = now();
  report("pipe_poll_ready", poll(&entry, 1, 700));
  report("pipe_poll", now() - start);
  return 0;
}

/* Spins on the clock without ever sleeping, so it ends only if time moves on for a program that
   merely reads it. The number of readings taken is reported as well. */
static int busy(double seconds) {
  long long start = now();
  long long reads = 0;
  while (now() - start < (long long)(seconds * 1e9)) {
    ++reads;
  }
  report("reads", reads);
  return 0;
}

/* Shared between the signal handler and the code it interrupts, hence volatile sig_atomic_t. */
static volatile sig_atomic_t alarms = 0;
static void on_alarm(int signal_number) {
  (void)signal_number;
  ++alarms;
}

/* Goes through the timers that end a wait by a signal, then a timer descriptor. SIGALRM gets a
   handler first, as its default action would end the program. */
static int timers(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, NULL);
  long long start = now();
  alarm(2);
  pause();
  report("alarm", now() - start);
  /* An interval timer, four times. */
  struct itimerval every = {{0, 250000}, {0, 250000}};
  /* The alarm above has already been counted, so the count starts again from zero. */
  alarms = 0;
  start = now();
  setitimer(ITIMER_REAL, &every, NULL);
  sigset_t none;
  sigemptyset(&none);
  /* sigsuspend returns after each handled signal, and the loop goes back to waiting until four
     have come: 4 * 250 ms, or about 1 s. */
  while (alarms < 4) {
    sigsuspend(&none);
  }
  report("setitimer_four", now() - start);
  struct itimerval off = {{0, 0}, {0, 0}};
  /* A zero value disarms the timer; left running, it would interrupt the sleep measured next. */
  setitimer(ITIMER_REAL, &off, NULL);
  /* A POSIX timer interrupts a sleep, which tells what is left. */
  timer_t timer;
  /* Without a sigevent the timer sends SIGALRM, which on_alarm handles. */
  timer_create(CLOCK_MONOTONIC, NULL, &timer);
  struct itimerspec once = {{0, 0}, {0, 750000000}};
  timer_settime(timer, 0, &once, NULL);
  struct timespec pause_for = {5, 0}, left = {0, 0};
  start = now();
  /* The signal comes 0.75 s into a sleep of 5 s, so nanosleep fails with EINTR and left holds
     about 4.25 s. */
  int slept = nanosleep(&pause_for, &left);
  report("timer_interrupts", slept == -1 && errno == EINTR);
  report("timer_at", now() - start);
  report("timer_left", ns_of(&left));
  timer_delete(timer);
  /* A timer descriptor: read blocks until it expires; poll sees it ready. */
  int fd = timerfd_create(CLOCK_MONOTONIC, 0);
  struct itimerspec periodic = {{0, 500000000}, {0, 500000000}};
  start = now();
  timerfd_settime(fd, 0, &periodic, NULL);
  unsigned long long expirations = 0;
  /* A read yields the number of expirations since the last one, as eight bytes. The first expiry
     is after 500 ms, so the count is 1 if the read wakes promptly. */
  if (read(fd, &expirations, sizeof expirations) != sizeof expirations) {
    return 1;
  }
  report("timerfd_first", now() - start);
  report("timerfd_first_count", (long long)expirations);
  struct timespec pause_long = {1, 200000000};
  /* The sleep runs from 0.5 s to 1.7 s after arming. The expiries at 1.0 s and 1.5 s gather
     meanwhile, so the next read returns 2 without blocking. */
  nanosleep(&pause_long, NULL);
  if (read(fd, &expirations, sizeof expirations) != sizeof expirations) {
    return 1;
  }
  report("timerfd_later_count", (long long)expirations);
  struct pollfd entry = {fd, POLLIN, 0};
  long long before = now();
  /* The next expiry is at 2.0 s, about 300 ms on, so the poll returns 1 long before its ten-second
     timeout. */
  report("timerfd_poll", poll(&entry, 1, 10000));
  report("timerfd_poll_at", now() - before);
  return 0;
}

static pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t never_signalled;

/* Static, because each sleeper reads its span through a pointer while the starting thread goes on. */
static const long kSleeps[4] = {100000000, 200000000, 300000000, 400000000};

static void *sleeper(void *argument) {
  struct timespec pause = {0, *(const long *)argument};
  nanosleep(&pause, NULL);
  return argument;
}

/* Keeps the lock through a sleep of one second, so that threads() can measure both a timed and a
   plain attempt to take it. */
static void *holder(void *argument) {
  (void)argument;
  pthread_mutex_lock(&held);
  struct timespec pause = {1, 0};
  nanosleep(&pause, NULL);
  pthread_mutex_unlock(&held);
  return NULL;
}

/* Measures waits between threads: joins, conditions, locks, semaphores and a signal. The four
   sleepers overlap, so joining them takes about as long as the longest, 400 ms, and not the 1 s of
   their sum. */
static int threads(void) {
  long long start = now();
  pthread_t children[4];
  for (int i = 0; i < 4; ++i) {
    pthread_create(&children[i], NULL, sleeper, (void *)&kSleeps[i]);
  }
  for (int i = 0; i < 4; ++i) {
    pthread_join(children[i], NULL);
  }
  report("joined", now() - start);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  /* pthread_cond_timedwait reads its deadline on the condition's clock, which is CLOCK_REALTIME by
     default; the deadline below comes from CLOCK_MONOTONIC. */
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&never_signalled, &attributes);
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  start = ns_of(&until);
  until.tv_nsec += 300000000;
  /* tv_nsec must stay below one second or the call is refused with EINVAL. For example, 900000000
     + 300000000 becomes 200000000 and one more second. */
  if (until.tv_nsec >= 1000000000) {
    until.tv_nsec -= 1000000000;
    until.tv_sec += 1;
  }
  pthread_mutex_lock(&guard);
  /* The pthread calls return their error directly, here ETIMEDOUT, as nobody signals the
     condition. The guard has to be held on entry and is held again on return. */
  report("cond_timedwait_result", pthread_cond_timedwait(&never_signalled, &guard, &until));
  pthread_mutex_unlock(&guard);
  report("cond_timedwait", now() - start);
  start = now();
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += 1;
  pthread_mutex_lock(&guard);
  report("cond_clockwait_result",
         pthread_cond_clockwait(&never_signalled, &guard, CLOCK_MONOTONIC, &until));
  pthread_mutex_unlock(&guard);
  report("cond_clockwait", now() - start);
  /* A lock held by a thread that sleeps: the timed lock gives up, the plain one gets it. */
  pthread_t holding;
  pthread_create(&holding, NULL, holder, NULL);
  struct timespec settle = {0, 1000000};
  /* One millisecond lets the holder take the lock and fall asleep first; otherwise the timed
     attempt below could find the lock free. */
  nanosleep(&settle, NULL);
  start = now();
  /* pthread_mutex_timedlock takes its deadline on CLOCK_REALTIME, while the span is still measured
     on the monotonic clock. */
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += 200000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_nsec -= 1000000000;
    until.tv_sec += 1;
  }
  report("timedlock_result", pthread_mutex_timedlock(&held, &until));
  report("timedlock", now() - start);
  /* start is not taken anew, so this span includes the 200 ms of the failed attempt. The holder
     wakes about 999 ms after start, its sleep having begun during the settling millisecond. */
  pthread_mutex_lock(&held);
  report("lock_after_holder", now() - start);
  pthread_mutex_unlock(&held);
  pthread_join(holding, NULL);
  sem_t semaphore;
  sem_init(&semaphore, 0, 0);
  start = now();
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 2;
  /* Unlike the pthread calls, the semaphore calls return -1 and leave the reason in errno. The
     semaphore starts at 0 and nobody posts it, so the wait times out. */
  report("sem_timedwait_result", sem_timedwait(&semaphore, &until) == -1 ? errno : 0);
  report("sem_timedwait", now() - start);
  start = now();
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += 1;
  report("sem_clockwait_result",
         sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until) == -1 ? errno : 0);
  report("sem_clockwait", now() - start);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGUSR1);
  /* The signal is blocked so that, if it came, it would stay pending for sigtimedwait instead of
     ending the process. None is sent, so the wait runs its 800 ms and gives EAGAIN. */
  pthread_sigmask(SIG_BLOCK, &alarm_only, NULL);
  struct timespec span = {0, 800000000};
  start = now();
  report("sigtimedwait_result", sigtimedwait(&alarm_only, NULL, &span) == -1 ? errno : 0);
  report("sigtimedwait", now() - start);
  return 0;
}

/* A producer that sleeps and hands each item on through a semaphore, a condition and a lock. */
static sem_t items;
static pthread_mutex_t handed_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t handed = PTHREAD_COND_INITIALIZER;
static int handed_count = 0;

static void *producer(void *argument) {
  (void)argument;
  for (int i = 0; i < 30; ++i) {
    struct timespec pause = {0, 10000000};
    nanosleep(&pause, NULL);
    /* The semaphore is posted before the count is raised, so the consumer can be past its
       semaphore while handed_count still lacks this item. */
    sem_post(&items);
    pthread_mutex_lock(&handed_lock);
    ++handed_count;
    pthread_cond_signal(&handed);
    pthread_mutex_unlock(&handed_lock);
  }
  return NULL;
}

/* Takes each item as it arrives and adds up the arrival times, so a delay at any one item shows in
   the sum even when the last is on time. If only the producer's sleeps take time, item i comes at
   (i + 1) * 10 ms: the last at 300 ms, and the sum is 10 ms * 465 = 4650 ms. */
static int handoff(void) {
  sem_init(&items, 0, 0);
  long long start = now();
  pthread_t thread;
  pthread_create(&thread, NULL, producer, NULL);
  long long sum = 0;
  for (int i = 0; i < 30; ++i) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    if (sem_timedwait(&items, &until) != 0) {
      return 1;
    }
    pthread_mutex_lock(&handed_lock);
    /* The loop covers both a count not yet raised and a spurious wakeup. If the count is already
       there, it does not wait, so a signal sent earlier is not missed. */
    while (handed_count <= i) {
      pthread_cond_wait(&handed, &handed_lock);
    }
    pthread_mutex_unlock(&handed_lock);
    sum += now() - start;
  }
  pthread_join(thread, NULL);
  report("handoff_last", now() - start);
  report("handoff_sum", sum);
  return 0;
}

/* Shows how far the clock moves while the program waits for a line of input, and that an ordinary
   sleep still measures right afterwards. End of input gives status 1. */
static int standard_input(void) {
  long long start = now();
  char line[64];
  if (fgets(line, sizeof line, stdin) == NULL) {
    return 1;
  }
  report("read_input", now() - start);
  start = now();
  sleep(1);
  report("sleep_after_input", now() - start);
  return 0;
}

static int robot(const char *device) {
  /* O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK leaves the
     waiting to poll. */
  int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return 1;
  }
  /* This variable carries both directions: after a read it holds the answer, and the next write
     sends that same value. */
  unsigned char byte = 41;
  long long start = now();
  if (write(fd, &byte, 1) != 1) {
    return 1;
  }
  struct pollfd entry = {fd, POLLIN, 0};
  report("poll_ready", poll(&entry, 1, 1000));
  report("answered_after", now() - start);
  if (read(fd, &byte, 1) != 1) {
    return 1;
  }
  report("answer", byte);
  /* A blocking read waits for the robot too. */
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  start = now();
  if (write(fd, &byte, 1) != 1 || read(fd, &byte, 1) != 1) {
    return 1;
  }
  report("blocking_answer", byte);
  report("blocking_after", now() - start);
  /* A poll whose timeout comes before the answer times out in world time. */
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  start = now();
  if (write(fd, &byte, 1) != 1) {
    return 1;
  }
  /* Gives 0 if the answer takes longer than 100 ms. It then stays unread, to be collected after
     the busy wait. */
  report("short_poll_ready", poll(&entry, 1, 100));
  report("short_poll", now() - start);
  /* After a busy wait the command reaches the robot at the program's own time. */
  start = now();
  while (now() - start < 1000000000LL) {
  }
  /* Nothing new is written here: this poll and read pick up the answer to the byte sent before the
     short poll. The descriptor is non-blocking again, so if nothing has come the read fails and
     the mode ends with status 1. */
  report("late_poll_ready", poll(&entry, 1, 5000));
  if (read(fd, &byte, 1) != 1) {
    return 1;
  }
  report("late_answer", byte);
  return 0;
}

static int children(const char *self) {
  long long start = now();
  pid_t child = fork();
  if (child == 0) {
    sleep(1);
    /* _exit skips the exit handlers and the stdio buffers copied from the parent. The parent
       should see status 7 after about 1 s. */
    _exit(7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  report("fork_child_status", WEXITSTATUS(status));
  report("fork_waited", now() - start);
  start = now();
  child = fork();
  if (child == 0) {
    /* The child becomes a fresh run of this program in busy mode, so its "reads" line appears
       among this mode's output. The _exit(127) is reached only if the exec fails. */
    execl(self, self, "busy", "0.5", (char *)NULL);
    _exit(127);
  }
  waitpid(child, &status, 0);
  report("exec_child_status", WEXITSTATUS(status));
  report("exec_waited", now() - start);
  start = now();
  report("system_status", WEXITSTATUS(system("sleep 2")));
  report("system_waited", now() - start);
  /* A child that the C library forks itself (daemon) joins the clock anew. */
  int ends[2];
  if (pipe(ends) != 0) {
    return 1;
  }
  child = fork();
  if (child == 0) {
    /* daemon forks once more and ends the calling process, so the parent's waitpid returns without
       waiting for the sleep. The arguments 1, 1 keep the working directory and the standard
       streams. */
    if (daemon(1, 1) != 0) {
      _exit(2);
    }
    long long began = now();
    sleep(1);
    /* Written straight to the pipe, as the parent cannot wait for the daemon and _exit would not
       flush a stdio buffer. */
    dprintf(ends[1], "daemon_slept %lld\n", now() - began);
    _exit(0);
  }
  /* With the parent's copy closed, the read below meets end of file if the daemon dies without
     writing, instead of blocking for good. */
  close(ends[1]);
  waitpid(child, &status, 0);
  char line[64] = {0};
  /* One byte is left over in the zeroed buffer, so the text is always terminated for fputs. */
  if (read(ends[0], line, sizeof line - 1) > 0) {
    fputs(line, stdout);
  }
  return 0;
}

/* The part below the second of each clock's first reading. */
static int fractions(void) {
  /* A reading of 12345678901 ns, for instance, is reported as 345678901. */
  report("monotonic", now_on(CLOCK_MONOTONIC) % 1000000000LL);
  report("realtime", now_on(CLOCK_REALTIME) % 1000000000LL);
  report("boottime", now_on(CLOCK_BOOTTIME) % 1000000000LL);
  return 0;
}

/* Runs the one mode named by the first argument. Status 2 means a wrong call; the modes themselves
   return 1 when a step they depend on fails. */
int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: clock_probe MODE [ARGUMENT]\n");
    return 2;
  }
  const char *mode = argv[1];
  if (strcmp(mode, "sleeps") == 0) {
    return sleeps();
  }
  if (strcmp(mode, "waits") == 0) {
    return waits();
  }
  /* Without its argument this mode matches nothing further down and ends as an unknown mode; the
     same goes for "robot". */
  if (strcmp(mode, "busy") == 0 && argc > 2) {
    return busy(atof(argv[2]));
  }
  if (strcmp(mode, "timers") == 0) {
    return timers();
  }
  if (strcmp(mode, "threads") == 0) {
    return threads();
  }
  if (strcmp(mode, "handoff") == 0) {
    return handoff();
  }
  if (strcmp(mode, "input") == 0) {
    return standard_input();
  }
  if (strcmp(mode, "robot") == 0 && argc > 2) {
    return robot(argv[2]);
  }
  if (strcmp(mode, "children") == 0) {
    /* execl does not search PATH, so the program has to be started by a path for its child to find
       it again. */
    return children(argv[0]);
  }
  if (strcmp(mode, "fractions") == 0) {
    return fractions();
  }
  fprintf(stderr, "clock_probe: unknown mode %s\n", mode);
  return 2;
}
