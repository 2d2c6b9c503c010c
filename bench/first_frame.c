/* Benchmark probe, linked into the panel with -Wl,--wrap=SDL_RenderPresent
 * (SDL is linked statically, so a preloaded library cannot stand in for
 * it): writes the wall-clock time of the first presented frame and the
 * processor time used until then to descriptor 3, then ends the process one
 * second later, so that its peak memory covers start-up and steady frames. */
#define _GNU_SOURCE
#include <stdio.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Renderer SDL_Renderer;
void __real_SDL_RenderPresent(SDL_Renderer* renderer);

static double seconds(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void __wrap_SDL_RenderPresent(SDL_Renderer* renderer)
{
    static double first;
    __real_SDL_RenderPresent(renderer);
    const double t = seconds(CLOCK_REALTIME);
    if (first == 0.0) {
        first = t;
        dprintf(3, "%.6f %.6f\n", t, seconds(CLOCK_PROCESS_CPUTIME_ID));
    } else if (t - first > 1.0) {
        _exit(0);
    }
}
