// Plays a fixed set of tones (soundrule::probeTones) and ends when all of it
// has been heard: the program the drivers' sound tests run. Its window lets
// the waits pump, which is what gives a web page its turn.
#include "vexa.h"

void vxMain()
{
    openWin(160, 16);
    sound(440, 100);
    beep();
    play("T240 L8 C E G P16 O5 C4");
    sound(0, 100); // a rest to end on, so that a device that loses the
                   // last moments at the end of the process loses only it
    while (soundLeft() > 0)
        wait(10);
}
