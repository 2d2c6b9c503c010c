/* Benchmark probe, preloaded into the panel (LD_PRELOAD): writes the wall-clock
 * time of the first presented frame and the processor time used until then to
 * descriptor 3, then ends the process one second later, so that its peak
 * memory covers start-up and steady frames. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Renderer SDL_Renderer;

static double seconds(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static void (*real_present)(SDL_Renderer*);
    static double first;
    if (real_present == NULL)
        real_present = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real_present(renderer);
    const double t = seconds(CLOCK_REALTIME);
    if (first == 0.0) {
        first = t;
        dprintf(3, "%.6f %.6f\n", t, seconds(CLOCK_PROCESS_CPUTIME_ID));
    } else if (t - first > 1.0) {
        _exit(0);
    }
}
