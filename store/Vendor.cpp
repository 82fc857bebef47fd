// The vendor of a program: its Authenticode signer, else the CompanyName of
// its version information. The files are named by autostart origins, which
// any user can write, so they are opened only through OpenForReading.
#include <windows.h>
#include <imagehlp.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "CommandLineUtils.h"
#include "PathChecks.h"
#include "Unique.h"
#include "Vendor.h"

namespace {

constexpr DWORD kSignerNameChars = 128;
constexpr DWORD kCertificateHeaderBytes = 8;   // WIN_CERTIFICATE before the PKCS #7 data
// Room for the version information of nearly every program, so that one call
// reads it; a larger block is read again at the size the system names.
constexpr DWORD kVersionFirstTryBytes = 16384;
constexpr wchar_t kVersionInfoKey[] = L"VS_VERSION_INFO";

struct CertContextTraits {
    using type = PCCERT_CONTEXT;
    static type invalid() { return nullptr; }
    static void close(type h) { CertFreeCertificateContext(h); }
};
using UniqueCertContext = cl::Unique<CertContextTraits>;

std::mutex g_imageHlpLock;

bool ReadAt(HANDLE file, DWORD offset, void* to, DWORD bytes)
{
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD read = 0;
    return ReadFile(file, to, bytes, &read, &at) && read == bytes;
}

// False when the image's headers, read as ImageEnumerateCertificates reads
// them, give its certificate table no size: it then counts no certificate.
// True wherever the headers cannot tell, so that the full check decides.
bool MayHoldCertificates(HANDLE image)
{
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(image, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return true;
    IMAGE_NT_HEADERS64 nt{};
    if (!ReadAt(image, static_cast<DWORD>(dos.e_lfanew), &nt, sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE)
        return true;
    const IMAGE_DATA_DIRECTORY* security = nullptr;
    if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        security = &nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    else if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        security = &reinterpret_cast<const IMAGE_NT_HEADERS32*>(&nt)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    return !security || security->Size != 0;
}

std::wstring SignerOf(HANDLE image)
{
    // Most programs are unsigned: the headers alone show it, without
    // queueing for ImageHlp's lock.
    if (!MayHoldCertificates(image)) return L"";
    std::vector<BYTE> entry;
    WIN_CERTIFICATE header{};
    {
        // ImageHlp's functions are single-threaded by their documentation,
        // and a scan looks vendors up on several threads.
        std::lock_guard<std::mutex> imageHlp(g_imageHlpLock);
        DWORD count = 0;
        if (!ImageEnumerateCertificates(image, CERT_SECTION_TYPE_ANY, &count, nullptr, 0) || count == 0)
            return L"";
        if (!ImageGetCertificateHeader(image, 0, &header)) return L"";
        // The declared length comes from the file: bound it by the file itself.
        LARGE_INTEGER fileSize{};
        if (header.dwLength <= kCertificateHeaderBytes || !GetFileSizeEx(image, &fileSize) ||
            header.dwLength > static_cast<ULONGLONG>(fileSize.QuadPart))
            return L"";
        entry.resize(header.dwLength);
        DWORD length = header.dwLength;
        if (!ImageGetCertificateData(image, 0, reinterpret_cast<WIN_CERTIFICATE*>(entry.data()), &length) ||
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

// The whole version information block of file. Each call maps the file, so
// the first one goes without the size query: a block of the usual 32-bit
// form that fits whole is what a read at the queried size gives.
bool ReadVersionInfo(const std::wstring& file, std::vector<BYTE>& block)
{
    block.assign(kVersionFirstTryBytes, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, kVersionFirstTryBytes, block.data())) return false;
    const auto length = *reinterpret_cast<const WORD*>(block.data());
    constexpr std::size_t keyAt = 3 * sizeof(WORD);   // after wLength, wValueLength, wType
    if (length + sizeof(DWORD) <= kVersionFirstTryBytes && length >= keyAt + sizeof kVersionInfoKey &&
        std::memcmp(block.data() + keyAt, kVersionInfoKey, sizeof kVersionInfoKey) == 0)
        return true;
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
    if (size == 0) return false;
    block.assign(size, 0);
    return GetFileVersionInfoW(file.c_str(), 0, size, block.data());
}

// file must be held open (by the caller), so that the path read is the
// local disk file that was checked.
std::wstring CompanyNameOf(const std::wstring& file)
{
    std::vector<BYTE> block;
    if (!ReadVersionInfo(file, block)) return L"";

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

}  // namespace

std::wstring GetVendor(const std::wstring& commandLine)
{
    const std::wstring program = ExtractExecutablePath(commandLine);
    if (program.empty() || IsRemoteOrDevicePath(program)) return L"";
    // One open serves both reads.
    const cl::UniqueFile image = OpenForReading(program);
    if (!image) return L"";
    std::wstring vendor = SignerOf(image.get());
    return vendor.empty() ? CompanyNameOf(program) : vendor;
}

std::wstring GetSignerName(const std::wstring& file)
{
    const cl::UniqueFile image = OpenForReading(file);
    return image ? SignerOf(image.get()) : L"";
}

std::wstring GetCompanyName(const std::wstring& file)
{
    const cl::UniqueFile check = OpenForReading(file);
    return check ? CompanyNameOf(file) : L"";
}
