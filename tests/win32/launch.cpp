// Starts a Windows program with an exact command line, which no shell or Wine
// argument quoting could pass on unchanged:
//   launch.exe xAPPHEX xCMDHEX TIMEOUT_MS [nt]
// APPHEX is the program's path and CMDHEX the command line, each as hex bytes
// after an x (so that neither is ever an empty argument). The program's exit
// status becomes the launcher's; 200 means it could not be started, 201 that
// it did not end within TIMEOUT_MS and was terminated.
//
// CreateProcessA replaces an empty command line with the program's path, so
// with "nt" the program is started one level lower, through ntdll's
// RtlCreateUserProcess, whose process parameters carry the command line as
// given, empty included.
#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <string>

// ntdll's process creation, which the SDK headers do not declare.
struct VxProcessInfo {
    ULONG Length;
    HANDLE Process;
    HANDLE Thread;
    HANDLE ClientId[2];
    unsigned char ImageInformation[64]; // SECTION_IMAGE_INFORMATION, unused here
};
extern "C" NTSTATUS NTAPI RtlCreateProcessParameters(RTL_USER_PROCESS_PARAMETERS** params,
                                                      UNICODE_STRING* imagePath, UNICODE_STRING* dllPath,
                                                      UNICODE_STRING* currentDirectory,
                                                      UNICODE_STRING* commandLine, void* environment,
                                                      UNICODE_STRING* windowTitle, UNICODE_STRING* desktop,
                                                      UNICODE_STRING* shellInfo, UNICODE_STRING* runtimeData);
extern "C" NTSTATUS NTAPI RtlDestroyProcessParameters(RTL_USER_PROCESS_PARAMETERS* params);
extern "C" NTSTATUS NTAPI RtlCreateUserProcess(UNICODE_STRING* ntImagePath, ULONG attributes,
                                                RTL_USER_PROCESS_PARAMETERS* params, void* processSd,
                                                void* threadSd, HANDLE parent, BOOLEAN inheritHandles,
                                                HANDLE debugPort, HANDLE token, VxProcessInfo* info);

namespace {

std::wstring wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), int(s.size()), w.data(), int(w.size()));
    w.resize(std::size_t(n));
    return w;
}

UNICODE_STRING counted(std::wstring& w)
{
    UNICODE_STRING u;
    u.Length = USHORT(w.size() * sizeof(wchar_t));
    u.MaximumLength = u.Length;
    u.Buffer = w.data();
    return u;
}

// Starts app with the command line cmd, running; the process handle, or null.
HANDLE startNt(const std::string& app, const std::string& cmd)
{
    std::wstring image = wide(app), ntImage = L"\\??\\" + image, line = wide(cmd);
    UNICODE_STRING uImage = counted(image), uNtImage = counted(ntImage), uLine = counted(line);
    RTL_USER_PROCESS_PARAMETERS* params = nullptr;
    if (RtlCreateProcessParameters(&params, &uImage, nullptr, nullptr, &uLine, nullptr, nullptr, nullptr,
                                   nullptr, nullptr) != 0)
        return nullptr;
    VxProcessInfo info;
    std::memset(&info, 0, sizeof info);
    info.Length = sizeof info;
    NTSTATUS st = RtlCreateUserProcess(&uNtImage, 0, params, nullptr, nullptr, nullptr, FALSE, nullptr,
                                       nullptr, &info);
    RtlDestroyProcessParameters(params);
    if (st != 0)
        return nullptr;
    ResumeThread(info.Thread); // created suspended
    CloseHandle(info.Thread);
    return info.Process;
}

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
    bool nt = argc == 5 && std::strcmp(argv[4], "nt") == 0;
    if ((argc != 4 && !nt) || !unhex(argv[1], app) || !unhex(argv[2], cmd))
        return 202;
    DWORD timeout = DWORD(std::strtoul(argv[3], nullptr, 10));
    HANDLE process = nullptr;
    if (nt) {
        process = startNt(app, cmd);
    } else {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // CreateProcessA may write into the command line buffer.
        std::string buf = cmd;
        buf.push_back(0);
        if (CreateProcessA(app.c_str(), buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process = pi.hProcess;
        }
    }
    if (!process)
        return 200;
    DWORD status = 201;
    if (WaitForSingleObject(process, timeout) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &status);
    else
        TerminateProcess(process, 201);
    CloseHandle(process);
    return int(status);
}
