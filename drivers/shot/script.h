// The headless driver's input script (--input FILE): keys and the mouse at
// virtual times, so that an interactive program runs the same on every run.
// The format: docs/headless.md, "Input scripts".
#pragma once

#include <string>

// Reads and checks the whole script: 0 when it is good; else the exit
// status, with the message in why: 2 when it cannot be read or a line is bad
// ("FILE:LINE: what is wrong", or "FILE: why"), 1 when memory ran out.
int shotScriptLoad(const char* path, std::string& why);
// Reports every event of the script due by virtual time now (ms) through the
// library's vx_key* and vx_pointer calls, in the script's order.
void shotScriptDeliver(long long now);
