// The same keys and mouse events, written twice: as lines of the headless
// driver's --input script and as the xdotool commands that make a real X
// server (XTest) send them to a window. The X11 and the Wine tests play the
// steps one by one into the input probe (inputprobe.cpp) and compare its
// window after each step with the headless run's last frame before the next
// step (100 ms apart).
#pragma once

#include <string>
#include <vector>

struct InputStep {
    const char* what;
    int ms;                                     // the step's time in the script
    std::vector<std::string> script;            // its script lines, without the time
    std::vector<std::vector<std::string>> xdo;  // xdotool argument lists; "WIN" is the window id
};

// Each step's picture is complete once its events are in: the probe's
// picture depends on which events came and in what order, not on when.
// A click moves the pointer first and waits for its pixel before the next.
inline const std::vector<InputStep> inputSteps = {
    {"typed text, Enter, keys above 255, more text", 100,
     {"type Hi, \xC3\xA9!", "key Enter", "key Left", "key Left", "key Right", "key Up", "key F1", "key Del",
      "key PgDn", "key Backspace", "key Tab", "type ok"},
     {{"type", "--delay", "20", "Hi, \xC3\xA9!"},
      {"key", "--delay", "20", "Return", "Left", "Left", "Right", "Up", "F1", "Delete", "Next", "BackSpace",
       "Tab"},
      {"type", "--delay", "20", "ok"}}},
    {"x held down", 200, {"down x"}, {{"keydown", "x"}}},
    {"x released", 300, {"up x"}, {{"keyup", "x"}}},
    {"a left click", 400, {"click 50 100 left"}, {{"mousemove", "--window", "WIN", "50", "100"}, {"click", "1"}}},
    {"a right click", 500, {"click 60 101 right"}, {{"mousemove", "--window", "WIN", "60", "101"}, {"click", "3"}}},
    {"a middle click at the far corner", 600, {"click 319 199 middle"},
     {{"mousemove", "--window", "WIN", "319", "199"}, {"click", "2"}}},
    {"shifted letters and a held Right", 700, {"type AZ", "down Right"}, {{"type", "AZ"}, {"keydown", "Right"}}},
    {"Right released", 800, {"up Right"}, {{"keyup", "Right"}}},
};

// The whole script of the steps.
inline std::string inputScript()
{
    std::string s;
    for (const InputStep& st : inputSteps)
        for (const std::string& line : st.script)
            s += std::to_string(st.ms) + " " + line + "\n";
    return s;
}
