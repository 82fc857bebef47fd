/*
 * Holds the helpers the test executables share: paths, registry keys and their access lists, files
 * and folder trees, process starts, the user's SID, a message pump and throwaway services. They
 * keep no state between calls and report failure through their return value: false, empty text, or
 * a special exit code. RunAndWait builds on StartProcess, and TreeState builds on ReadFileBytes.
 */
#include "TestSupport.h"

#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "Unique.h"

namespace testsupport {

std::wstring BinDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    // Cuts the executable's path at its last backslash, leaving the folder without a trailing
    // separator.
    return p.substr(0, p.find_last_of(L'\\'));
}

void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view)
{
    cl::UniqueKey k;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, k.put()) != ERROR_SUCCESS) return;
    // With a null subkey, RegDeleteTreeW empties the key but keeps it. The handle is closed before
    // RegDeleteKeyExW removes the key itself in the requested view.
    RegDeleteTreeW(k.get(), nullptr);
    k.reset();
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs)
{
    PROCESS_INFORMATION pi{};
    if (!StartProcess(commandLine, 0, pi)) return static_cast<DWORD>(-100);
    cl::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    DWORD code = STILL_ACTIVE;
    // On a timeout, code keeps STILL_ACTIVE and the process is left running; only its handles are
    // closed.
    if (WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    return code;
}

bool SetKeyWritable(HKEY root, const std::wstring& path, REGSAM view, bool writable)
{
    cl::UniqueKey k;
    // Only WRITE_DAC is asked for, since changing the access list needs no right to the key's
    // values.
    if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, k.put()) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Both lists are protected (P), so nothing is inherited from the parent. Each holds one allow
    // entry for Everyone: full key access or key read.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(writable ? L"D:P(A;;KA;;;WD)" : L"D:P(A;;KR;;;WD)",
                                                              SDDL_REVISION_1, &sd, nullptr))
        return false;
    cl::UniqueLocal owner(sd);
    return RegSetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
}

BOOL StartProcess(std::wstring commandLine, DWORD flags, PROCESS_INFORMATION& pi)
{
    for (int attempt = 0;; ++attempt) {
        std::wstring line = commandLine;   // CreateProcessW may write into it
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) return TRUE;
        // Only ERROR_INTERNAL_ERROR is retried, for at most five starts 200 ms apart. Any other
        // failure returns FALSE at once, with CreateProcessW's last error still set.
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 4) return FALSE;
        Sleep(200);
    }
}

std::wstring MakeTempDir(const std::wstring& prefix)
{
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    // The number starts at the tick count and counts up past folders that already exist.
    // GetTempPathW ends in a backslash, so prefix follows it directly.
    for (unsigned n = GetTickCount();; ++n) {
        std::wstring dir = std::wstring(tmp) + prefix + std::to_wstring(n);
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    }
}

void RemoveTree(const std::wstring& path)
{
    std::wstring from = path;
    from.push_back(L'\0');   // double NUL terminated list
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_NO_UI deletes without confirmation or error dialogs. The result is not checked, so a
    // missing path raises no error.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file; the result is true only when every byte was
    // written.
    cl::UniqueFile f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    DWORD written = 0;
    return WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ReadFileBytes(const std::wstring& path)
{
    cl::UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f.get(), buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

bool FileExists(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string TreeState(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "absent";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "file:" + ReadFileBytes(path);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    cl::UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(find.get(), &found));
    }
    // Sorting makes the text independent of enumeration order. For example, a folder holding a
    // file a with the bytes x and an empty folder b gives folder{a=file:x;b=folder{};}.
    std::sort(names.begin(), names.end());
    std::string state = "folder{";
    for (const std::wstring& name : names)
        state += std::string(name.begin(), name.end()) + "=" + TreeState(path + L"\\" + name) + ";";
    return state + "}";
}

std::wstring StoreSubfolder(const std::wstring& subfolder)
{
    wchar_t appData[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    // The roaming AppData folder of the running user, followed by a fixed store path.
    return std::wstring(appData) + L"\\Velmarok\\ZelvanLumvik\\Startups\\" + subfolder;
}

std::wstring CurrentUserSid()
{
    cl::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return L"";
    BYTE buffer[256] = {};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size)) return L"";
    wchar_t* text = nullptr;
    // Any failed step gives an empty string. The text the conversion allocates is held by owner
    // while it is copied into the result.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return L"";
    cl::UniqueLocal owner(text);
    return text;
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition()) return true;
        // Unsigned DWORD subtraction keeps the elapsed time right across a tick-count wrap. At the
        // deadline the condition gets one last look.
        if (GetTickCount() - start > timeoutMs) return condition();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool CreateTestService(const std::wstring& name, const wchar_t* account)
{
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    cl::UniqueScHandle service(CreateServiceW(manager.get(), name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                              (L"C:\\lumvik\\" + name + L".exe").c_str(), nullptr, nullptr,
                                              nullptr, account, nullptr));
    return static_cast<bool>(service);
}

void DeleteTestService(const std::wstring& name)
{
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    cl::UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), DELETE));
    // A missing service leaves nothing to do. DeleteService only marks the service, and it goes
    // once its handles, closed on return, are gone.
    if (service) DeleteService(service.get());
}

}  // namespace testsupport
