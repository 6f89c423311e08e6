// The headless driver as a user runs it: 60 s of virtual time of tumbler-shot
// with no output, with --gif and with --png, each a whole process, against
// the whole process of a program that opens its window and ends at once,
// measured in the same run. Prints each median in ms and as a multiple of
// that start.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string outDir;

// Runs the program with the arguments, its output thrown away; false when it
// could not be started or did not exit with 0.
bool runOnce(const std::vector<std::string>& cmd)
{
    std::vector<char*> argv;
    for (const std::string& a : cmd)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runProcess(benchmark::State& state, std::vector<std::string> cmd)
{
    for (std::string& a : cmd)
        if (a[0] == '@')
            a = outDir + a.substr(1);
    for (auto _ : state)
        if (!runOnce(cmd)) {
            state.SkipWithError(("could not run " + cmd[0]).c_str());
            break;
        }
}

const std::vector<std::string> tumbler60 = {TUMBLER_SHOT, "--ms", "60000"};

std::vector<std::string> with(std::vector<std::string> cmd, std::initializer_list<std::string> more)
{
    cmd.insert(cmd.end(), more);
    return cmd;
}

// The median real time of each benchmark, in ms.
class Medians : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

#define SHOT_BENCH(name, cmd)                                                                                      \
    BENCHMARK_CAPTURE(runProcess, name, cmd)                                                                        \
        ->UseRealTime()                                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                             \
        ->Repetitions(5)                                                                                            \
        ->ReportAggregatesOnly(true)

SHOT_BENCH(start, std::vector<std::string>{OPEN_QUIT_SHOT});
SHOT_BENCH(tumbler60s, tumbler60);
SHOT_BENCH(tumbler60sGif, with(tumbler60, {"--gif", "@/t.gif"}));
SHOT_BENCH(tumbler60sPng, with(tumbler60, {"--png", "@/t.png"}));

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char dir[] = "/tmp/vexa-shot-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("shot_bench: mkdtemp");
        return 1;
    }
    outDir = dir;
    Medians report;
    benchmark::RunSpecifiedBenchmarks(&report);
    const double start = report.ms["runProcess/start"];
    for (const char* name : {"tumbler60s", "tumbler60sGif", "tumbler60sPng"}) {
        const double t = report.ms[std::string("runProcess/") + name];
        if (t > 0 && start > 0)
            std::printf("%-14s median %7.1f ms, %5.1f x the start of a program that opens its window and ends\n",
                        name, t, t / start);
    }
    if (start > 0)
        std::printf("%-14s median %7.1f ms\n", "start", start);
    std::filesystem::remove_all(outDir);
    benchmark::Shutdown();
    return 0;
}
