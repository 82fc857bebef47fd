// Startup folders named in any form Windows accepts, and links on their way:
// the service moves through a link only when no user could have made it.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include "CaseMap.h"
#include "OriginFixture.h"
#include "PathChecks.h"
#include "ScopedOverride.h"
#include "TestSupport.h"

namespace {

const wchar_t kAdministrators[] = L"S-1-5-32-544";
const wchar_t kSystem[] = L"S-1-5-18";
const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const wchar_t kTheUser[] = L"the user";   // stands for the SID this test runs as

// A security descriptor made from its SDDL text; empty when the text is refused.
std::vector<unsigned char> SecurityFrom(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, &size)) return {};
    const cl::UniqueLocal owner(sd);
    const auto* bytes = static_cast<const unsigned char*>(sd);
    return std::vector<unsigned char>(bytes, bytes + size);
}

// Wine opens the target of a link even when asked for the link itself, and
// keeps no owner nor access list for it: this reader answers the owner a case
// asks for, with a list that lets only the system and administrators change
// the link, and the target the handle reached.
std::wstring g_linkOwner;
bool ReadFollowedLink(HANDLE link, LinkFacts& facts)
{
    wchar_t target[MAX_PATH * 2] = {};
    const DWORD n = GetFinalPathNameByHandleW(link, target, MAX_PATH * 2, 0);
    if (n == 0 || n >= MAX_PATH * 2) return false;
    facts.security = SecurityFrom(L"O:" + g_linkOwner + L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)");
    facts.target = target;
    return true;
}

// The same, with the target written relative to the link's folder, through
// its parent: "..\bin\lumvik_takeover_real".
bool ReadFollowedRelativeLink(HANDLE link, LinkFacts& facts)
{
    if (!ReadFollowedLink(link, facts)) return false;
    const std::wstring& t = facts.target;
    const size_t name = t.find_last_of(L'\\');
    const size_t parent = t.find_last_of(L'\\', name - 1);
    facts.target = L"..\\" + t.substr(parent + 1);
    return true;
}

// And relative to the root of the link's drive: "\work\...\lumvik_takeover_real".
bool ReadFollowedRootRelativeLink(HANDLE link, LinkFacts& facts)
{
    if (!ReadFollowedLink(link, facts)) return false;
    facts.target = facts.target.substr(facts.target.find(L':') + 1);
    return true;
}

enum class Form {
    Plain,
    TrailingBackslash,
    ShortName,
    ForwardSlashes,
    FinalPathPrefix,
    ThroughLink,
    ThroughRelativeLink,
    ThroughRootRelativeLink
};

struct PathFormCase {
    const char* name;
    Form form;
    const wchar_t* linkOwner;   // the owner of the link on the way; null: the link cannot be read
    bool moves;
};

const PathFormCase kForms[] = {
    {"Plain", Form::Plain, nullptr, true},
    {"TrailingBackslash", Form::TrailingBackslash, nullptr, true},
    {"ShortName", Form::ShortName, nullptr, true},
    {"ForwardSlashes", Form::ForwardSlashes, nullptr, true},
    {"FinalPathPrefix", Form::FinalPathPrefix, nullptr, true},
    {"LinkOwnedByAdministrators", Form::ThroughLink, kAdministrators, true},
    {"LinkOwnedBySystem", Form::ThroughLink, kSystem, true},
    {"RelativeLinkOwnedByTrustedInstaller", Form::ThroughRelativeLink, kTrustedInstaller, true},
    {"RootRelativeLinkOwnedByAdministrators", Form::ThroughRootRelativeLink, kAdministrators, true},
    {"LinkOwnedByTheUser", Form::ThroughLink, kTheUser, false},
    {"LinkThatCannotBeRead", Form::ThroughLink, nullptr, false},
};

const wchar_t kLongName[] = L"Lumvik Startup With A Long Name";

class PathForms : public OriginTest, public ::testing::WithParamInterface<PathFormCase> {
protected:
    void SetUp() override
    {
        OriginTest::SetUp();
        const PathFormCase& c = GetParam();
        const bool linked = c.form >= Form::ThroughLink;
        const std::wstring base = linked ? testsupport::BinDir() + L"\\lumvik_takeover_real" : m_Folder;
        m_Real = base + L"\\" + kLongName;
        ASSERT_TRUE(CreateDirectoryW(m_Real.c_str(), nullptr));
        m_Cleanups.push_back([real = m_Real] { testsupport::RemoveTree(real); });
        m_Named = Named(c.form);
        if (c.linkOwner) g_linkOwner = c.linkOwner == kTheUser ? CurrentUserSid() : c.linkOwner;
    }

    std::wstring Named(Form form)
    {
        std::wstring named = m_Real;
        switch (form) {
        case Form::Plain: break;
        case Form::TrailingBackslash: named += L"\\"; break;
        case Form::ShortName: {
            wchar_t shortName[MAX_PATH] = {};
            GetShortPathNameW(m_Real.c_str(), shortName, MAX_PATH);
            named = shortName;
            break;
        }
        case Form::ForwardSlashes:
            for (wchar_t& ch : named)
                if (ch == L'\\') ch = L'/';
            break;
        case Form::FinalPathPrefix: named = L"\\\\?\\" + named; break;
        case Form::ThroughLink:
        case Form::ThroughRelativeLink:
        case Form::ThroughRootRelativeLink:
            named = testsupport::BinDir() + L"\\lumvik_takeover_link\\" + kLongName;
            break;
        }
        return named;
    }

    std::wstring m_Real;    // the folder as it really is
    std::wstring m_Named;   // the folder as the entry names it
    static ReadLinkFn ReaderFor(const PathFormCase& c)
    {
        if (!c.linkOwner) return ReadLink;
        if (c.form == Form::ThroughRelativeLink) return ReadFollowedRelativeLink;
        return c.form == Form::ThroughRootRelativeLink ? ReadFollowedRootRelativeLink : ReadFollowedLink;
    }
    cl::ScopedOverride<ReadLinkFn> m_Reader{ReadLink, ReaderFor(GetParam())};
};

std::string FormName(const ::testing::TestParamInfo<PathFormCase>& info) { return info.param.name; }

}  // namespace

// Taken over through the path as named and released again through the same
// stored path; a refused path moves nothing either way.
TEST_P(PathForms, TakeOverAndReleaseThroughTheNamedPath)
{
    const PathFormCase& c = GetParam();
    if (c.form == Form::ShortName && cl::SameTextNoCase(m_Named.c_str(), m_Real.c_str())) GTEST_SKIP() << "no short name here";
    const Entry real = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Real, L"LumvikForm.lnk", "form");
    Entry named = real;
    cl::CopyText(named.OriginalLocation, m_Named);
    const std::wstring stored = StoreSubfolder(L"ALLUSERS") + L"\\" + real.Key;
    m_Data.AddInventoryEntry(named);

    if (!c.moves) {
        EXPECT_EQ(ERR_STORE_MOVE_FAILED, m_Data.TakeUnderControl(0, named.Location, named.Key, 0, 0, -1, 0, 0, 510));
        EXPECT_EQ("file:form", OriginState(real));
        EXPECT_EQ("absent", TreeState(stored));
        // Nor does a stored copy go back that way.
        ASSERT_EQ(1, m_Data.RemoveFromOrigin(real));
        EXPECT_EQ(ERR_RESTORE_MOVE_FAILED, m_Data.RestoreStartupFile(m_Named, real.Key, L"ALLUSERS"));
        EXPECT_EQ("file:form", TreeState(stored));
        EXPECT_EQ("absent", OriginState(real));
        return;
    }
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, named.Location, named.Key, 0, 0, -1, 0, 0, 510));
    EXPECT_EQ("absent", OriginState(real));
    EXPECT_EQ("file:form", TreeState(stored));
    ASSERT_EQ(0, m_Data.ReleaseFromControl(0, named.Location, named.Key));
    EXPECT_EQ("file:form", OriginState(real));
    EXPECT_EQ("absent", TreeState(stored));
}

INSTANTIATE_TEST_SUITE_P(Origins, PathForms, ::testing::ValuesIn(kForms), FormName);

// The item itself is never a link, whoever owns it: take-over leaves it, and a
// stored copy of its name does not go back over it.
TEST_F(OriginTest, ALinkAsTheItemIsNeverMovedNorReplaced)
{
    g_linkOwner = kAdministrators;
    cl::ScopedOverride<ReadLinkFn> reader{ReadLink, ReadFollowedLink};
    const std::wstring folder = testsupport::BinDir();
    const std::wstring link = folder + L"\\lumvik_takeover_link";
    ASSERT_NE(0u, GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    Entry e = MakeEntry(LOCATION_COMMON_STARTUP, L"lumvik_takeover_link", L"", link);
    cl::CopyText(e.OriginalLocation, folder);
    const std::wstring stored = StoreSubfolder(L"ALLUSERS") + L"\\" + e.Key;
    m_Cleanups.push_back([stored] { DeleteFileW(stored.c_str()); });

    EXPECT_EQ(ERR_STORE_MOVE_FAILED, m_Data.RemoveFromOrigin(e));
    EXPECT_NE(0u, GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ("absent", TreeState(stored));

    ASSERT_TRUE(testsupport::WriteFileBytes(stored, "stored"));
    EXPECT_EQ(ERR_ORIGIN_ITEM_IN_WAY, m_Data.RestoreStartupFile(folder, e.Key, L"ALLUSERS"));
    EXPECT_NE(0u, GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ("file:stored", TreeState(stored));
}

namespace {

struct OwnerCase {
    const char* name;
    const wchar_t* sid;
    bool trusted;
};

class LinkOwners : public ::testing::TestWithParam<OwnerCase> {};

}  // namespace

TEST_P(LinkOwners, OnlyAccountsNoUserCanActAsMayOwnALinkOnTheWay)
{
    EXPECT_EQ(GetParam().trusted, IsTrustedLinkOwner(GetParam().sid));
}

INSTANTIATE_TEST_SUITE_P(
    Origins, LinkOwners,
    ::testing::Values(OwnerCase{"Administrators", kAdministrators, true}, OwnerCase{"System", kSystem, true},
                      OwnerCase{"TrustedInstaller", kTrustedInstaller, true},
                      OwnerCase{"AnAdministratorsOwnAccount", L"S-1-5-21-1004336348-1177238915-682003330-500", false},
                      OwnerCase{"AUser", L"S-1-5-21-0-0-0-1000", false},
                      OwnerCase{"Users", L"S-1-5-32-545", false}, OwnerCase{"Everyone", L"S-1-1-0", false},
                      OwnerCase{"AuthenticatedUsers", L"S-1-5-11", false},
                      OwnerCase{"LocalService", L"S-1-5-19", false}, OwnerCase{"NetworkService", L"S-1-5-20", false},
                      OwnerCase{"BackupOperators", L"S-1-5-32-551", false},
                      OwnerCase{"AnotherServiceAccount", L"S-1-5-80-1-2-3-4-5", false},
                      OwnerCase{"TrustedInstallerPrefix", L"S-1-5-80-956008885-3418522649-1831038044-1853292631", false},
                      OwnerCase{"None", L"", false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The profile's own compatibility junctions are owned by SYSTEM, yet give
// their user full control: the user can point one elsewhere in place.
const wchar_t kUserSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

struct LinkSecurityCase {
    const char* name;
    std::wstring sddl;
    bool trusted;
};

class LinkSecurity : public ::testing::TestWithParam<LinkSecurityCase> {};

}  // namespace

TEST_P(LinkSecurity, OnlyALinkNoUserCanChangeIsFollowed)
{
    const std::vector<unsigned char> sd = SecurityFrom(GetParam().sddl);
    ASSERT_FALSE(sd.empty()) << "SDDL refused";
    EXPECT_EQ(GetParam().trusted, IsTrustedLink(sd.data()));
}

// A null access list (Wine's SDDL reader makes an empty one of
// "D:NO_ACCESS_CONTROL", so it is made here) lets everyone do everything.
TEST(LinkSecurityNull, ANullAccessListIsRefused)
{
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    const std::vector<unsigned char> system = SecurityFrom(L"O:SYD:P(A;;FA;;;SY)");
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(const_cast<unsigned char*>(system.data()), &owner, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, owner, FALSE));
    EXPECT_TRUE(IsTrustedLink(system.data())) << "the same owner with a list of its own";
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    EXPECT_FALSE(IsTrustedLink(&sd));
}

INSTANTIATE_TEST_SUITE_P(
    Origins, LinkSecurity,
    ::testing::Values(
        LinkSecurityCase{"ProfileJunction",
                         std::wstring(L"O:SYD:P(D;;CC;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;") + kUserSid + L")", false},
        LinkSecurityCase{"OnlyAdministratorsMayChange", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-80-956008885-"
                                                        L"3418522649-1831038044-1853292631-2271478464)",
                         true},
        LinkSecurityCase{"NoAccessList", L"O:SY", false},
        LinkSecurityCase{"ReadOnlyGrantToUsers", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)(A;;0x1200a9;;;WD)",
                         true},
        LinkSecurityCase{"InheritOnlyGrantIgnored", L"O:SYD:P(A;;FA;;;SY)(A;OICIIO;FA;;;BU)(A;OICIIO;GA;;;CO)", true},
        LinkSecurityCase{"GrantThatAppliesToTheLinkToo", L"O:SYD:P(A;;FA;;;SY)(A;OICI;FA;;;BU)", false},
        LinkSecurityCase{"UsersMayWriteAttributes", L"O:SYD:P(A;;FA;;;SY)(A;;0x1201a9;;;BU)", false},
        LinkSecurityCase{"UsersMayDelete", L"O:SYD:P(A;;FA;;;SY)(A;;SD;;;BU)", false},
        LinkSecurityCase{"UsersMayChangeTheList", L"O:SYD:P(A;;FA;;;SY)(A;;WD;;;BU)", false},
        LinkSecurityCase{"UsersMayTakeOwnership", L"O:SYD:P(A;;FA;;;SY)(A;;WO;;;BU)", false},
        LinkSecurityCase{"GenericWriteToEveryone", L"O:SYD:P(A;;FA;;;SY)(A;;GW;;;WD)", false},
        LinkSecurityCase{"GenericAllToAuthenticatedUsers", L"O:SYD:P(A;;GA;;;AU)", false},
        LinkSecurityCase{"DenialsAllowNothing", L"O:SYD:P(D;;FA;;;BU)(A;;FA;;;SY)", true},
        LinkSecurityCase{"OwnedByTheUserThoughOnlyAdministratorsMayChange",
                         std::wstring(L"O:") + kUserSid + L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct CanonicalCase {
    const char* name;
    const wchar_t* path;
    const wchar_t* canonical;
};

class Canonical : public ::testing::TestWithParam<CanonicalCase> {};

}  // namespace

// Forms that need no folder of the test's own; the forms on real folders are
// the take-over table above.
TEST_P(Canonical, OneFormForEveryWayOfNamingAPath)
{
    EXPECT_EQ(std::wstring(GetParam().canonical), CanonicalPath(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Origins, Canonical,
    ::testing::Values(CanonicalCase{"DriveRoot", L"C:\\", L"C:\\"}, CanonicalCase{"DriveRootSlash", L"C:/", L"C:\\"},
                      CanonicalCase{"TrailingSeparators", L"C:\\windows\\\\", L"C:\\windows"},
                      CanonicalCase{"DotsAndSlashes", L"C:/windows/./system32/../", L"C:\\windows"},
                      CanonicalCase{"FinalPathOfADrive", L"\\\\?\\C:\\windows", L"C:\\windows"},
                      CanonicalCase{"FinalPathOfAShare", L"\\\\?\\UNC\\lumvikhost\\share\\Startup\\",
                                    L"\\\\lumvikhost\\share\\Startup"},
                      CanonicalCase{"Share", L"\\\\lumvikhost\\share\\Startup", L"\\\\lumvikhost\\share\\Startup"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file system folds case over all of Unicode; a comparison that folds
// ASCII only would take one folder for two.
TEST(PathNames, CompareCaseAsTheFileSystemDoes)
{
    EXPECT_TRUE(SamePath(L"C:\\Lumvik\\\u00C4RGER\\\u0416", L"c:\\lumvik\\\u00E4rger\\\u0436"));
    EXPECT_TRUE(SamePath(L"C:\\windows\\", L"c:/WINDOWS"));
    EXPECT_FALSE(SamePath(L"C:\\Lumvik\\\u00C4rger", L"C:\\Lumvik\\Arger"));
    EXPECT_FALSE(SamePath(L"C:\\Lumvik\\a", L"C:\\Lumvik\\ab"));
}

namespace {

// Reparse data as the file system returns it: the header, the name offsets,
// the flags of a symbolic link, then the substitute and the print name.
std::vector<BYTE> ReparseData(ULONG tag, const std::wstring& substitute, ULONG flags = 0)
{
    const USHORT length = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    std::vector<BYTE> data;
    auto put = [&data](const void* p, size_t n) {
        data.insert(data.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    const USHORT reserved = 0, zero = 0;
    put(&tag, sizeof(tag));
    const USHORT dataLength = static_cast<USHORT>(8 + (tag == IO_REPARSE_TAG_SYMLINK ? 4 : 0) + 2 * length);
    put(&dataLength, sizeof(dataLength));
    put(&reserved, sizeof(reserved));
    put(&zero, sizeof(zero));       // substitute name offset
    put(&length, sizeof(length));   // its length
    put(&length, sizeof(length));   // print name offset
    put(&length, sizeof(length));   // its length
    if (tag == IO_REPARSE_TAG_SYMLINK) put(&flags, sizeof(flags));
    put(substitute.data(), length);
    put(substitute.data(), length);
    return data;
}

struct ReparseCase {
    const char* name;
    std::vector<BYTE> data;
    const wchar_t* target;   // null: refused
};

class ReparseTargets : public ::testing::TestWithParam<ReparseCase> {};

}  // namespace

// Wine cannot make a junction or a symbolic link, so their data is made here.
TEST_P(ReparseTargets, JunctionsAndSymbolicLinksNameTheirTarget)
{
    const ReparseCase& c = GetParam();
    std::wstring target = L"untouched";
    EXPECT_EQ(c.target != nullptr, LinkTargetFromReparseData(c.data.data(), c.data.size(), target));
    EXPECT_EQ(std::wstring(c.target ? c.target : L"untouched"), target);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, ReparseTargets,
    ::testing::Values(
        ReparseCase{"Junction", ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\Users"), L"\\??\\D:\\Users"},
        ReparseCase{"MountedVolume", ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\Volume{1b3c}\\"),
                    L"\\??\\Volume{1b3c}\\"},
        ReparseCase{"SymbolicLink", ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\host\\share"),
                    L"\\??\\UNC\\host\\share"},
        ReparseCase{"RelativeSymbolicLink", ReparseData(IO_REPARSE_TAG_SYMLINK, L"..\\Other", SYMLINK_FLAG_RELATIVE),
                    L"..\\Other"},
        ReparseCase{"RelativeFlagOnAFullTarget",
                    ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\Windows", SYMLINK_FLAG_RELATIVE), nullptr},
        ReparseCase{"RelativeTargetWithoutTheFlag", ReparseData(IO_REPARSE_TAG_SYMLINK, L"..\\Other"), nullptr},
        ReparseCase{"RelativeJunction", ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"Other"), nullptr},
        ReparseCase{"EmptyTarget", ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L""), nullptr},
        ReparseCase{"NoLink", ReparseData(0x9000001AUL, L"\\??\\C:\\Cloud"), nullptr},
        ReparseCase{"CutShort", [] {
                        auto d = ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\Users");
                        d.resize(16 + 10);   // into the substitute name
                        return d;
                    }(),
                    nullptr},
        ReparseCase{"HeaderOnly", std::vector<BYTE>(8), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
