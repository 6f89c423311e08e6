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
// The screen is 1280x1024 (the harness's Xvfb); its far corner is away from
// every window.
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
    {"Shift and Ctrl held, Alt tapped", 900, {"down Shift", "down Ctrl", "key Alt"},
     {{"keydown", "Shift_L"}, {"keydown", "Control_R"}, {"key", "Alt_L"}}},
    {"Shift and Ctrl released, Alt held", 1000, {"up Shift", "up Ctrl", "down Alt"},
     {{"keyup", "Shift_L"}, {"keyup", "Control_R"}, {"keydown", "Alt_L"}}},
    {"Alt released", 1100, {"up Alt"}, {{"keyup", "Alt_L"}}},
    {"the wheel turned away twice and towards once", 1200, {"move 200 150", "wheel 1", "wheel 1", "wheel -1"},
     {{"mousemove", "--window", "WIN", "200", "150"}, {"click", "4"}, {"click", "4"}, {"click", "5"}}},
    // The press and the move in one xdotool run, so that as a rule they fall
    // into one frame, where only the press's own place shows where it was;
    // the picture is the same however they fall, and the button is let go in
    // a step of its own, so that every frame after the move sees it held.
    {"a press, then a move with the button held", 1300, {"move 100 20", "press left", "move 140 30"},
     {{"mousemove", "--window", "WIN", "100", "20", "mousedown", "1", "mousemove", "--window", "WIN", "140", "30"}}},
    {"the button let go", 1400, {"release left"}, {{"mouseup", "1"}}},
    // Last, so that no window a test opens next finds the pointer over it.
    {"the pointer gone", 1500, {"leave"}, {{"mousemove", "1279", "1023"}}},
};

// sketch (demos/sketch.cpp) played the same way. Its strokes join the
// pointer's positions frame by frame, so each step is one change the window
// shows (its status line shows the pointer and the buttons), and strokes go
// along straight lines, whose pixels do not depend on where frames sample.
inline const std::vector<InputStep> sketchSteps = {
    {"red picked on the palette", 100, {"click 90 8"},
     {{"mousemove", "--window", "WIN", "90", "8"}, {"click", "1"}}},
    {"the pointer on the page", 200, {"move 30 50"}, {{"mousemove", "--window", "WIN", "30", "50"}}},
    {"left button down", 300, {"press left"}, {{"mousedown", "1"}}},
    {"dragged right", 400, {"move 130 50"}, {{"mousemove", "--window", "WIN", "130", "50"}}},
    {"left button up", 500, {"release left"}, {{"mouseup", "1"}}},
    {"left button down again", 600, {"press left"}, {{"mousedown", "1"}}},
    {"dragged down and let go", 700, {"move 130 150", "release left"},
     {{"mousemove", "--window", "WIN", "130", "150"}, {"mouseup", "1"}}},
    {"the pointer on the first stroke", 800, {"move 100 50"}, {{"mousemove", "--window", "WIN", "100", "50"}}},
    {"right button down", 900, {"press right"}, {{"mousedown", "3"}}},
    {"rubbed out along it, past the corner", 1000, {"move 140 50"},
     {{"mousemove", "--window", "WIN", "140", "50"}}},
    {"let go beyond it", 1100, {"move 150 60", "release right"},
     {{"mousemove", "--window", "WIN", "150", "60"}, {"mouseup", "3"}}},
    {"writing at the pen, in the next colour", 1200, {"key Tab", "type vexa!", "key Enter", "type ok"},
     {{"key", "Tab"}, {"type", "--delay", "20", "vexa!"}, {"key", "Return"}, {"type", "ok"}}},
    {"the pointer gone", 1300, {"leave"}, {{"mousemove", "1279", "1023"}}},
};

// The whole script of the steps.
inline std::string inputScript(const std::vector<InputStep>& steps = inputSteps)
{
    std::string s;
    for (const InputStep& st : steps)
        for (const std::string& line : st.script)
            s += std::to_string(st.ms) + " " + line + "\n";
    return s;
}
