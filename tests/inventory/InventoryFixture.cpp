#include "InventoryFixture.h"

#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "TestSupport.h"
#include "Unique.h"

std::wstring WithDir(const std::wstring& text, const std::wstring& dir)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'@') out += dir;
        else out += c;
    }
    return out;
}

void Touch(const std::wstring& path)
{
    testsupport::WriteFileBytes(path, "");
}

bool MakeShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                  const std::wstring& workingDir, const std::wstring& description)
{
    const HRESULT init = CoInitialize(nullptr);
    bool ok = false;
    {
        cl::ComPtr<IShellLinkW> link;
        cl::ComPtr<IPersistFile> file;
        ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        link.put_void())) &&
             SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link->SetArguments(arguments.c_str())) &&
             SUCCEEDED(link->SetWorkingDirectory(workingDir.c_str())) &&
             SUCCEEDED(link->SetDescription(description.c_str())) &&
             SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())) &&
             SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

