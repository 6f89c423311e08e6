// The peer of idle_wait for idle_bench: an SDL2 window with a picture,
// waiting for events with SDL_WaitEvent until it is closed.
#include <SDL.h>

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* win = SDL_CreateWindow("idle_sdl", 0, 0, 640, 400, 0);
    if (!win)
        return 1;
    SDL_Surface* s = SDL_GetWindowSurface(win);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 80, 128));
    SDL_UpdateWindowSurface(win);
    for (SDL_Event e; SDL_WaitEvent(&e);) {
        if (e.type == SDL_QUIT)
            return 0;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(win);
    }
    return 0;
}
