// Starts a Windows program with an exact command line, which no shell or Wine
// argument quoting could pass on unchanged:
//   launch.exe xAPPHEX xCMDHEX TIMEOUT_MS
// APPHEX is the program's path and CMDHEX the command line, each as hex bytes
// after an x (so that neither is ever an empty argument). The program's exit
// status becomes the launcher's; 200 means it could not be started, 201 that
// it did not end within TIMEOUT_MS and was terminated.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unhex(const char* s, std::string& out)
{
    if (*s++ != 'x')
        return false;
    out.clear();
    for (; s[0] && s[1]; s += 2) {
        int hi = hexDigit(s[0]), lo = hexDigit(s[1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(char(hi * 16 + lo));
    }
    return *s == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string app, cmd;
    if (argc != 4 || !unhex(argv[1], app) || !unhex(argv[2], cmd))
        return 202;
    DWORD timeout = DWORD(std::strtoul(argv[3], nullptr, 10));
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into the command line buffer.
    std::string buf = cmd;
    buf.push_back(0);
    if (!CreateProcessA(app.c_str(), buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 200;
    CloseHandle(pi.hThread);
    DWORD status = 201;
    if (WaitForSingleObject(pi.hProcess, timeout) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &status);
    else
        TerminateProcess(pi.hProcess, 201);
    CloseHandle(pi.hProcess);
    return int(status);
}
