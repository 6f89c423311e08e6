// The baseline for idle_bench: a loop of 2 ms sleeps, which is how the
// Windows driver's pump waits, and nothing else.
#include <ctime>

int main()
{
    const timespec t{0, 2'000'000};
    for (;;)
        nanosleep(&t, nullptr);
}
