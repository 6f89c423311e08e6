// The table of the driver contract (vexa.h): the cases every window harness
// runs, by name (contract.h runs them on windows on X; tests/web reads them
// as JSON from contract-json and must have a case for each).
#pragma once

namespace contract {

struct Row {
    const char* name; // a C identifier, the test's name
    const char* what; // what the driver must do
};

inline constexpr Row rows[] = {
    {"firstPaint", "the window shows its background, then only pictures the headless driver records, then the last"},
    {"heldKey", "a key held repeats as presses and stays held until its release"},
    {"focusLoss", "a key held while the window loses the keyboard is up from then on"},
    {"closeRequest", "the close request ends the program with status 0, saying nothing"},
    {"title", "the window's title is the program's name, and it accepts the close request"},
    {"promptAlive", "the window stays alive and repaints while a prompt waits on standard input"},
    {"zoomAndPointer", "VEXA_SCALE=2 shows each pixel as 2x2 and the pointer maps back to image pixels"},
    {"soundIntoAFile", "the samples played into a file are the headless driver's WAV"},
    {"outOfMemory", "memory exhausted: the message, status 1, nothing run after it"},
};

} // namespace contract
