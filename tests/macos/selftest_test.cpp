// The AppKit driver's self-test where no X server is there to look from
// outside (a Mac, in CI): each program runs with VEXA_SELFTEST, posts the
// input steps into its own event queue, reads its view back after each, and
// ends; every frame must equal the headless run's picture at that moment.
// Under GNUstep, macos_test runs the same self-test in a private Xvfb.
#include <gtest/gtest.h>

#include "inputsteps.h"
#include "selftest_programs.h"
#include "shot.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string testName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The frame a recording shows at virtual time t.
const shot::Image& frameAt(const shot::Recording& r, int t)
{
    std::size_t i = 0;
    while (i + 1 < r.frames.size() && int(r.frames[i + 1].time) <= t)
        ++i;
    return r.frames[i].image;
}

void selfTest(const char* windowExe, const char* shotExe, const std::vector<InputStep>& steps, const char* scale)
{
    const std::string dir = shot::freshDir("selftest-" + testName());
    const std::string script = dir + "/script.txt", shotRaw = dir + "/shot.raw", selfRaw = dir + "/self.raw";
    { std::ofstream(script) << inputScript(steps); }
    const shot::Run headless =
        shot::run(shotExe, {"--raw", shotRaw, "--ms", std::to_string(steps.back().ms + 200), "--input", script});
    ASSERT_EQ(headless.status, 0) << headless.err;
    shot::Recording rec, self;
    ASSERT_EQ(shot::readRaw(shotRaw, rec), "");

    shot::Launch how;
    how.env = {"VEXA_SELFTEST=" + script, "VEXA_SELFTEST_RAW=" + selfRaw, std::string("VEXA_SCALE=") + scale};
    const shot::Run run = shot::run(windowExe, {}, how);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(shot::readRaw(selfRaw, self), "");
    ASSERT_EQ(self.frames.size(), steps.size() + 1) << "a frame before the events and one after each step";
    EXPECT_EQ(self.frames[0].image.px, frameAt(rec, 90).px) << "before any event";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(int(self.frames[i + 1].time), steps[i].ms);
        EXPECT_EQ(self.frames[i + 1].image.px, frameAt(rec, steps[i].ms + 90).px) << steps[i].what;
    }
}

TEST(SelfTest, InputSteps)
{
    selfTest(windowInputProbe, shotInputProbe, inputSteps, "1");
}

TEST(SelfTest, InputStepsAtZoomTwo)
{
    selfTest(windowInputProbe, shotInputProbe, inputSteps, "2");
}

TEST(SelfTest, Sketch)
{
    selfTest(windowSketch, shotSketch, sketchSteps, "1");
}

} // namespace
