// Plays a fixed set of tones (soundrule::probeTones) and ends when all of it
// has been heard, with or without a window: the program the drivers' sound
// tests run.
#include "vexa.h"

void vxMain()
{
    sound(440, 100);
    beep();
    play("T240 L8 C E G P16 O5 C4");
    sound(0, 100); // a rest to end on, so that a device that loses the
                   // last moments at the end of the process loses only it
    while (soundLeft() > 0)
        wait(10);
}
