/* Preloaded beside libfaketime for accelerated soaks. libfaketime 0.9.10
 * scales pthread_cond_timedwait but not pthread_cond_clockwait, which
 * libstdc++ uses for condition_variable::wait_for/wait_until on the steady
 * clock: such a wait, its deadline reckoned on the accelerated clock, would
 * never time out. This turns it into the equivalent timed wait on the
 * (faked) real-time clock, which libfaketime does scale. */
#define _GNU_SOURCE
#include <pthread.h>
#include <time.h>

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline) {
    struct timespec now, wall, until;
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &wall);
    long long left = (long long)(deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    if (left < 0) left = 0;
    long long nsec = wall.tv_nsec + left % 1000000000LL;
    until.tv_sec = wall.tv_sec + (time_t)(left / 1000000000LL) + (time_t)(nsec / 1000000000LL);
    until.tv_nsec = (long)(nsec % 1000000000LL);
    /* A condition variable of libstdc++ keeps the default real-time clock. */
    return pthread_cond_timedwait(cond, mutex, &until);
}
