// A small game with sound: catch ten falling stars with the paddle (the
// arrow keys, or the mouse). A catch chirps, a miss buzzes, a fanfare opens
// the game and a tune ends it. sound() and play() return at once: the tones
// play on while the game draws.
#include "vexa.h"

void vxMain()
{
    openWin(240, 200);
    play("T180 L16 O4 C E G > C8");              // the opening fanfare
    int paddle = 100, caught = 0;
    for (int star = 0; star < 10; ++star) {
        const int x = 8 + (star * 97 + 31) % 224; // the same stars every game
        for (int y = 16; y < 184; y += 3) {
            if (keyDown(vx_keyLeft))
                paddle -= 4;
            if (keyDown(vx_keyRight))
                paddle += 4;
            if (mouseX() >= 0)
                paddle = mouseX() - 20;
            paddle = paddle < 0 ? 0 : paddle > 200 ? 200 : paddle;

            setCol(rgb(0, 0, 48));
            fillRect(240, 184, 0, 16);           // the sky
            setCol(rgb(255, 230, 0));
            fillRect(4, 4, x, y);                // the star
            setCol(rgb(0, 200, 255));
            fillRect(40, 4, paddle, 188);        // the paddle
            color(7, 0);
            locate(0, 0);
            vx_printf("caught %d of %d ", caught, star);
            wait(20);
        }
        if (x + 4 > paddle && x < paddle + 40) {
            ++caught;
            play("T255 L32 O5 C G");             // a chirp
        } else {
            sound(110, 150);                     // a buzz
        }
    }
    locate(0, 0);
    vx_printf("caught %d of 10: %s", caught, caught >= 5 ? "well done" : "try again");
    play(caught >= 5 ? "T200 L8 O4 G > C E G4" : "T120 L4 O3 E- D C2");
    wait(-1);
}
