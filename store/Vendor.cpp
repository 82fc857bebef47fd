// The vendor of a program: its Authenticode signer, else the CompanyName of
// its version information. The files are named by autostart origins, which
// any user can write, so they are opened only through OpenForReading.
#include <windows.h>
#include <imagehlp.h>
#include <wincrypt.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "CommandLineUtils.h"
#include "PathChecks.h"
#include "Unique.h"
#include "Vendor.h"

namespace {

constexpr DWORD kSignerNameChars = 128;
constexpr DWORD kCertificateHeaderBytes = 8;   // WIN_CERTIFICATE before the PKCS #7 data

struct CertContextTraits {
    using type = PCCERT_CONTEXT;
    static type invalid() { return nullptr; }
    static void close(type h) { CertFreeCertificateContext(h); }
};
using UniqueCertContext = cl::Unique<CertContextTraits>;

std::mutex g_imageHlpLock;

}  // namespace

std::wstring GetVendor(const std::wstring& commandLine)
{
    const std::wstring program = ExtractExecutablePath(commandLine);
    if (program.empty() || IsRemoteOrDevicePath(program)) return L"";
    std::wstring vendor = GetSignerName(program);
    return vendor.empty() ? GetCompanyName(program) : vendor;
}

std::wstring GetSignerName(const std::wstring& file)
{
    const cl::UniqueFile image = OpenForReading(file);
    if (!image) return L"";
    std::vector<BYTE> entry;
    WIN_CERTIFICATE header{};
    {
        // ImageHlp's functions are single-threaded by their documentation,
        // and a scan looks vendors up on several threads.
        std::lock_guard<std::mutex> imageHlp(g_imageHlpLock);
        DWORD count = 0;
        if (!ImageEnumerateCertificates(image.get(), CERT_SECTION_TYPE_ANY, &count, nullptr, 0) || count == 0)
            return L"";
        if (!ImageGetCertificateHeader(image.get(), 0, &header)) return L"";
        // The declared length comes from the file: bound it by the file itself.
        LARGE_INTEGER fileSize{};
        if (header.dwLength <= kCertificateHeaderBytes || !GetFileSizeEx(image.get(), &fileSize) ||
            header.dwLength > static_cast<ULONGLONG>(fileSize.QuadPart))
            return L"";
        entry.resize(header.dwLength);
        DWORD length = header.dwLength;
        if (!ImageGetCertificateData(image.get(), 0, reinterpret_cast<WIN_CERTIFICATE*>(entry.data()), &length) ||
            length < header.dwLength)
            return L"";
    }

    CRYPT_VERIFY_MESSAGE_PARA para{};
    para.cbSize = sizeof(para);
    para.dwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    UniqueCertContext signer;
    if (!CryptVerifyMessageSignature(&para, 0, entry.data() + kCertificateHeaderBytes,
                                     header.dwLength - kCertificateHeaderBytes, nullptr, nullptr, signer.put()))
        return L"";

    const DWORD needed = CertGetNameStringW(signer.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (needed >= kSignerNameChars) return L"";
    wchar_t name[kSignerNameChars] = {};
    CertGetNameStringW(signer.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, kSignerNameChars);
    return name;
}

std::wstring GetCompanyName(const std::wstring& file)
{
    // Held open while the version information is read, so the path read is
    // the local disk file that was checked.
    const cl::UniqueFile check = OpenForReading(file);
    if (!check) return L"";
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
    if (size == 0) return L"";
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return L"";

    void* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &valueLength) ||
        valueLength < sizeof(DWORD))
        return L"";
    const DWORD translation = *static_cast<const DWORD*>(value);
    wchar_t query[64];
    swprintf(query, 64, L"StringFileInfo\\%04X%04X\\CompanyName", LOWORD(translation), HIWORD(translation));
    if (!VerQueryValueW(block.data(), query, &value, &valueLength) || valueLength == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value), wcsnlen(static_cast<const wchar_t*>(value), valueLength));
}
