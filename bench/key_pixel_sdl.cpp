// The peer of key_pixel for latency_bench: the same 160x100 window toggled
// by each key press, in SDL2's usual loop of 10 ms (poll the events, fill,
// update the window surface, sleep 10 ms). Placed at (400, 0) so that it
// and key_pixel, at (0, 0), can be read side by side.
#include <SDL.h>

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* win = SDL_CreateWindow("key_pixel_sdl", 400, 0, 160, 100, 0);
    if (!win)
        return 1;
    Uint32 c = 0;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT)
                return 0;
            if (e.type == SDL_KEYDOWN && !e.key.repeat)
                c ^= 0xFFFFFF;
        }
        SDL_Surface* s = SDL_GetWindowSurface(win);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(c >> 16), Uint8(c >> 8), Uint8(c)));
        SDL_UpdateWindowSurface(win);
        SDL_Delay(10);
    }
}
