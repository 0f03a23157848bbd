// The touch library pauses between transfers and waits up to 3 s for an answer, in real time.
// Linked with --wrap=usleep and --wrap=pthread_cond_timedwait, its pauses take no time and each
// timed wait runs out at once: with the library's one polling thread nothing could have signalled
// during the wait, so the outcome is the one the real wait would have had, only sooner.
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

extern "C" int __wrap_usleep(useconds_t)
{
    return 0;
}

extern "C" int __wrap_pthread_cond_timedwait(pthread_cond_t *, pthread_mutex_t *, const struct timespec *)
{
    return ETIMEDOUT;
}
