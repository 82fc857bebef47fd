/*
 * Helpers the inventory tests share for building inputs: folder substitution in text, empty files,
 * shortcuts written through the shell's link object, and registry values that are undone on
 * destruction. ScratchValues records each value it sets along with the outermost key it had to
 * create. Its destructor walks that record in reverse to delete the values and those keys.
 */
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
    // CoInitialize returns S_FALSE when COM is already initialized on this thread. That still
    // counts as SUCCEEDED and is balanced by CoUninitialize.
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

void ScratchValues::Set(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
                        DWORD bytes, REGSAM view)
{
    // Remember the outermost key that did not exist yet, to remove it again.
    std::wstring createdFrom;
    // Probes each prefix from the outermost, e.g. "X", then "X\Y", then "X\Y\Z". The first that
    // cannot be opened is recorded; if all open, createdFrom stays empty. When find returns npos,
    // substr gives the whole path and the loop ends.
    for (std::size_t at = 0; at != std::wstring::npos;) {
        at = path.find(L'\\', at + 1);
        const std::wstring prefix = path.substr(0, at);
        cl::UniqueKey probe;
        if (RegOpenKeyExW(root, prefix.c_str(), 0, KEY_READ | view, probe.put()) != ERROR_SUCCESS) {
            createdFrom = prefix;
            break;
        }
    }
    cl::UniqueKey key;
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.put(), nullptr);
    RegSetValueExW(key.get(), name.empty() ? nullptr : name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    // Recorded even if creating the key or setting the value failed.
    items_.push_back({root, path, name, view, createdFrom});
}

void ScratchValues::SetText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                            DWORD type, REGSAM view)
{
    Set(root, path, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), view);
}

ScratchValues::~ScratchValues()
{
    // Reverse order deletes each value, then the key tree that Set created for it.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        cl::UniqueKey key;
        if (RegOpenKeyExW(it->root, it->path.c_str(), 0, KEY_SET_VALUE | it->view, key.put()) == ERROR_SUCCESS)
            RegDeleteValueW(key.get(), it->name.empty() ? nullptr : it->name.c_str());
        if (!it->createdFrom.empty()) testsupport::DeleteKeyTree(it->root, it->createdFrom, it->view);
    }
}
