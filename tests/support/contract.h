// The driver contract (vexa.h) as one table of cases that every window
// harness runs: X11 under Xvfb (tests/x11), the .exe under Wine, 32- and
// 64-bit (tests/win32), the page in Chromium (tests/web, which reads the
// table as JSON from contract-json and must have a case for every row).
//
// A harness whose windows are X windows on a server it runs (X11, Wine)
// implements Platform and gets every row written once, in contract.cpp, on
// the programs of tests/support that every driver builds (the input probe,
// the sound probe): it runs them with VEXA_SCALE given explicitly and
// compares what the window shows with what the headless driver records for
// the same program. The row that needs the platform's own way of provoking
// it (memory exhausted) calls the harness's own case. A platform that is not built or not installed skips every row
// with its reason.
#pragma once

// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "contractrows.h"
#include "xharness.h"

#include <ostream>
#include <string>
#include <vector>

namespace contract {

// Names the row in gtest's messages.
inline void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.name;
}

// How a row starts a program.
struct Launch {
    std::vector<std::string> env; // NAME=value added to the environment
    std::string home;             // its HOME, when not empty
    bool stdinPipe = false;       // standard input held open (xh::Proc::inFd)
    bool noWindow = false;        // do not wait for a window
};

// What a harness whose windows are X windows gives the rows.
class Platform {
public:
    virtual ~Platform() = default;
    // Why this platform cannot run here (not built, not installed), or "".
    virtual std::string unavailable() = 0;
    virtual Display* display() = 0;
    virtual std::string displayEnv() = 0; // DISPLAY=...
    // Starts the program NAME of tests/support on this driver as launch
    // says, and waits for its window (unless launch.noWindow); "" or why not.
    virtual std::string start(const std::string& name, const Launch& launch, xh::Proc& p, Window& win) = 0;
    // The title NAME's window must have.
    virtual std::string title(const std::string& name) = 0;
    // NAME-shot, the same program on the headless driver.
    virtual std::string headless(const std::string& name) = 0;
    // A directory of the harness's own for the rows' files.
    virtual std::string workDir() = 0;
    // The row that the platform provokes in its own way (gtest assertions).
    virtual void outOfMemory() = 0;
};

// Runs the row on the platform, with gtest's assertions.
void play(const Row& row, Platform& platform);

} // namespace contract

// The table as a parameterized test of the harness: SUITE/SUITEContract.holds/ROW.
#define VEXA_CONTRACT_TESTS(suite, platform)                                                          \
    class suite##Contract : public ::testing::TestWithParam<::contract::Row> {};                      \
    TEST_P(suite##Contract, holds)                                                                    \
    {                                                                                                 \
        ::contract::Platform& contractPlatform_ = (platform);                                         \
        if (const std::string why_ = contractPlatform_.unavailable(); !why_.empty())                  \
            GTEST_SKIP() << why_;                                                                     \
        ::contract::play(GetParam(), contractPlatform_);                                              \
    }                                                                                                 \
    INSTANTIATE_TEST_SUITE_P(suite, suite##Contract, ::testing::ValuesIn(::contract::rows),           \
                             [](const ::testing::TestParamInfo<::contract::Row>& i) {                 \
                                 return std::string(i.param.name);                                    \
                             })
