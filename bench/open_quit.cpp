// The baseline of shot_bench: a program that opens its window and ends at
// once, so that a headless run costs its start, one paint and its exit.
#include "vexa.h"

void vxMain()
{
    openWin(160, 160);
}
