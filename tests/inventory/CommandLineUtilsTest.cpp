// The command-line and account utilities against real files, shortcuts,
// registry classes and accounts of the prefix.
#include <gtest/gtest.h>

#include "CaseMap.h"
#include "AccountUtils.h"
#include "CommandLineUtils.h"
#include "InventoryFixture.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

// A folder with a program in a folder whose name has a blank, a plain folder
// whose name is a prefix of that one, and a few documents.
class CommandLineFiles : public ::testing::Environment {
public:
    // Static, so the parameterized tests and fixtures below can read the folder through
    // CommandLineFiles::dir. Its value is set only once the environment's SetUp has run, which is
    // before any test body.
    static std::wstring dir;
    void SetUp() override
    {
        // Folder "a" is a prefix of "a b". An unquoted "@\a b\x.exe -q" therefore must not stop at
        // "@\a" just because that folder exists.
        dir = testsupport::MakeTempDir(L"lvcmd");
        CreateDirectoryW((dir + L"\\a").c_str(), nullptr);
        CreateDirectoryW((dir + L"\\a b").c_str(), nullptr);
        // The program exists only under the folder whose name has a blank.
        Touch(dir + L"\\a b\\x.exe");
        Touch(dir + L"\\tool.lvapp");
        // This name has a dot before the blank, so a last-dot rule has to reach past "old" to
        // ".lvdoc" to find the class.
        Touch(dir + L"\\report.old final.lvdoc");
    }
    void TearDown() override { testsupport::RemoveTree(dir); }
};
std::wstring CommandLineFiles::dir;
// AddGlobalTestEnvironment takes ownership of the environment. Assigning its result to a
// namespace-scope constant registers it during static initialization, before the tests run.
const auto* const files = ::testing::AddGlobalTestEnvironment(new CommandLineFiles);

struct ExtractCase {
    const char* name;
    const wchar_t* commandLine;   // "@" is the test folder
    // The test upper-cases this after the folder is put in, so ExtractExecutablePath must return
    // its path in upper case.
    const wchar_t* expected;      // before upper-casing
};

class ExtractExecutablePathTest : public ::testing::TestWithParam<ExtractCase> {};

// "@" is replaced by the folder on both sides. The comparison is exact against the upper-cased
// expectation.
TEST_P(ExtractExecutablePathTest, FindsProgram)
{
    const auto& c = GetParam();
    EXPECT_EQ(ExtractExecutablePath(WithDir(c.commandLine, CommandLineFiles::dir)),
              cl::UpperCase(WithDir(c.expected, CommandLineFiles::dir)));
}

// A quoted program without a closing quote takes the rest of the line, " -q" included. A missing
// program or a UNC path, which is not looked up, gives the whole line. Leading tabs and trailing
// CR/LF are trimmed, and blanks only give "".
const ExtractCase kExtractCases[] = {
    {"QuotedWithLeadingBlanks", L"  \"@\\a b\\x.exe\" -q", L"@\\a b\\x.exe"},
    {"QuotedWithoutClosingQuote", L"\"@\\a b\\x.exe -q", L"@\\a b\\x.exe -q"},
    {"UnquotedBlankInFolderPastPrefixFolder", L"@\\a b\\x.exe -q /r", L"@\\a b\\x.exe"},
    {"UnquotedWholeLineIsProgram", L"@\\a b\\x.exe", L"@\\a b\\x.exe"},
    {"MissingProgramGivesWholeLine", L"@\\a b\\gone.exe -q", L"@\\a b\\gone.exe -q"},
    {"TrailingControlCharactersTrimmed", L"\t@\\tool.lvapp\r\n", L"@\\tool.lvapp"},
    {"RemotePathNotProbed", L"\\\\server\\share\\x.exe -q", L"\\\\server\\share\\x.exe -q"},
    {"Empty", L"   ", L""},
};
INSTANTIATE_TEST_SUITE_P(Table, ExtractExecutablePathTest, ::testing::ValuesIn(kExtractCases), CaseName());

// Document classes in the machine's and the user's class roots.
class OpenCommandTest : public ::testing::Test {
protected:
    // Creates the key and any missing ancestors, then writes the key's default value as REG_SZ.
    // The byte count includes the terminating NUL, e.g. 5 characters give 12 bytes. A failed
    // ASSERT only returns from this helper.
    static void SetValue(HKEY root, const std::wstring& path, const std::wstring& data)
    {
        cl::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    // The user's own hive under HKEY_USERS is reached by the SID string. The trailing backslash
    // lets class names be appended directly.
    static std::wstring UserClasses() { return CurrentUserSid() + L"\\SOFTWARE\\Classes\\"; }
    // Runs once for each suite derived from this fixture. ".lvuser" maps to one class in the
    // machine root and another in the user root, so the user root must win. ".lvbare" has a class
    // with only a print verb, and ".lvnone" (used in the cases) has no class at all.
    static void SetUpTestSuite()
    {
        const std::wstring m = L"SOFTWARE\\Classes\\";
        SetValue(HKEY_LOCAL_MACHINE, m + L".lvdoc", L"LumvikTest.Doc");
        SetValue(HKEY_LOCAL_MACHINE, m + L"LumvikTest.Doc\\shell\\open\\command", L"docview.exe \"%1\"");
        SetValue(HKEY_LOCAL_MACHINE, m + L".lvapp", L"LumvikTest.App");
        SetValue(HKEY_LOCAL_MACHINE, m + L"LumvikTest.App\\shell\\open\\command", L"\"%1\" %*");
        SetValue(HKEY_LOCAL_MACHINE, m + L".lvuser", L"LumvikTest.Doc");
        SetValue(HKEY_LOCAL_MACHINE, m + L".lvbare", L"LumvikTest.Bare");
        SetValue(HKEY_LOCAL_MACHINE, m + L"LumvikTest.Bare\\shell\\print\\command", L"print.exe");
        SetValue(HKEY_USERS, UserClasses() + L".lvuser", L"LumvikTest.UserDoc");
        // Left as %ProgramFiles% so the test can show the command comes back unexpanded.
        SetValue(HKEY_USERS, UserClasses() + L"LumvikTest.UserDoc\\shell\\open\\command", L"%ProgramFiles%\\u.exe %1");
    }
    // Removes every key SetUpTestSuite made, so the next suite derived from this fixture starts
    // from the same registry.
    static void TearDownTestSuite()
    {
        for (const wchar_t* k : {L".lvdoc", L"LumvikTest.Doc", L".lvapp", L"LumvikTest.App", L".lvuser",
                                 L".lvbare", L"LumvikTest.Bare"})
            testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\Classes\\") + k);
        testsupport::DeleteKeyTree(HKEY_USERS, UserClasses() + L".lvuser");
        testsupport::DeleteKeyTree(HKEY_USERS, UserClasses() + L"LumvikTest.UserDoc");
    }
};

struct OpenCase {
    const char* name;
    const wchar_t* commandText;   // "@" is the test folder
    bool withUser;
    const wchar_t* command;       // expected result
    // The test presets both outputs to "=", so an expected "=" shows the call did not write that
    // output.
    const wchar_t* document;      // expected document path; "=" unchanged
    const wchar_t* remainder;     // expected remainder; "=" unchanged
};

class ResolveOpenCommandTest : public OpenCommandTest, public ::testing::WithParamInterface<OpenCase> {};

// withUser false passes an empty SID, so only the machine root is consulted. WithDir leaves "=" as
// it is.
TEST_P(ResolveOpenCommandTest, FindsDocumentAndCommand)
{
    const auto& c = GetParam();
    const std::wstring& dir = CommandLineFiles::dir;
    std::wstring document = L"=", remainder = L"=";
    const std::wstring command = ResolveOpenCommand(WithDir(c.commandText, dir), c.withUser ? CurrentUserSid() : L"",
                                                    document, remainder);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(document, WithDir(c.document, dir));
    EXPECT_EQ(remainder, WithDir(c.remainder, dir));
}

// Example: "@\tool.lvapp /config @\tool.lvdoc" has its last dot in the argument. Because
// tool.lvapp exists, it becomes the document and gets the App command, and "/config ..." becomes
// the remainder. The same text with gone.lvapp makes the whole text the document, and its last dot
// picks ".lvdoc". An unclosed quote or text without a dot returns "" and writes nothing.
const OpenCase kOpenCases[] = {
    {"QuotedDocumentKeepsBlankOfRemainder", L" \"@\\a.lvdoc\" /p", true, L"docview.exe \"%1\"", L"@\\a.lvdoc", L" /p"},
    {"QuotedWithoutClosingQuote", L"\"@\\a.lvdoc /p", true, L"", L"=", L"="},
    {"ExistingDocumentWithBlankIsWholeText", L"@\\report.old final.lvdoc", true, L"docview.exe \"%1\"",
     L"@\\report.old final.lvdoc", L"="},
    {"MissingDocumentWithBlankIsWholeText", L"@\\gone.old final.lvdoc", true, L"docview.exe \"%1\"",
     L"@\\gone.old final.lvdoc", L"="},
    {"LastDotInArgumentOfExistingProgram", L"@\\tool.lvapp /config @\\tool.lvdoc", true, L"\"%1\" %*",
     L"@\\tool.lvapp", L"/config @\\tool.lvdoc"},
    {"LastDotInArgumentOfMissingProgram", L"@\\gone.lvapp /config @\\tool.lvdoc", true, L"docview.exe \"%1\"",
     L"@\\gone.lvapp /config @\\tool.lvdoc", L"="},
    {"UnquotedStopsAtWhiteSpaceAfterLastDot", L"@\\gone.lvdoc\t-x", true, L"docview.exe \"%1\"", L"@\\gone.lvdoc",
     L"-x"},
    {"UserClassWinsAndStaysUnexpanded", L"@\\a.lvuser", true, L"%ProgramFiles%\\u.exe %1", L"@\\a.lvuser", L"="},
    {"NoUserUsesMachineClass", L"@\\a.lvuser", false, L"docview.exe \"%1\"", L"@\\a.lvuser", L"="},
    {"ExtensionWithoutClass", L"@\\a.lvnone", true, L"", L"@\\a.lvnone", L"="},
    {"ClassWithoutOpenCommand", L"@\\a.lvbare", true, L"", L"@\\a.lvbare", L"="},
    {"NoDotNoDocument", L"@\\a b\\noext -x", true, L"", L"=", L"="},
    {"Empty", L"", true, L"", L"=", L"="},
};
INSTANTIATE_TEST_SUITE_P(Table, ResolveOpenCommandTest, ::testing::ValuesIn(kOpenCases), CaseName());

// With a user's token a command's environment references count as the start
// expands them: "&" is the test folder written through %SystemDrive%.
class ExpandedProgramPartTest : public OpenCommandTest {
protected:
    // Uses this process's own token. The test folder must start with %SystemDrive% (compared
    // without case) so it can be rewritten through the variable, e.g. "C:\T\lvcmd" becomes
    // "%SystemDrive%\T\lvcmd".
    void SetUp() override
    {
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE,
                                     token_.put()));
        wchar_t drive[8] = {};
        GetEnvironmentVariableW(L"SystemDrive", drive, 8);
        const std::wstring& dir = CommandLineFiles::dir;
        ASSERT_EQ(0, _wcsnicmp(dir.c_str(), drive, wcslen(drive)));
        viaDrive_ = L"%SystemDrive%" + dir.substr(wcslen(drive));
    }
    // Each "&" becomes the variable form, then each "@" the literal folder. One case can therefore
    // hold an unexpanded spelling of the folder while the other side uses the expanded one.
    std::wstring Text(const std::wstring& text) const
    {
        std::wstring out;
        for (wchar_t c : text) out += c == L'&' ? viaDrive_ : std::wstring(1, c);
        return WithDir(out, CommandLineFiles::dir);
    }
    cl::UniqueHandle token_;
    std::wstring viaDrive_;
};

// Inputs use "&", expectations "@": a match shows the program path is returned expanded. Without a
// token the variable stays unexpanded, the program is not found, and the whole line is returned as
// written.
TEST_F(ExpandedProgramPartTest, ProgramPathComesBackExpanded)
{
    const struct {
        const char* name;
        const wchar_t* commandLine;
        const wchar_t* expected;   // before upper-casing
    } cases[] = {
        {"unquoted, blank in folder", L"&\\a b\\x.exe -q /r", L"@\\a b\\x.exe"},
        {"quoted", L"\"&\\a b\\x.exe\" -q", L"@\\a b\\x.exe"},
        {"missing program: the whole line", L"&\\a b\\gone.exe -q", L"@\\a b\\gone.exe -q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::UpperCase(Text(c.expected)), ExtractExecutablePath(Text(c.commandLine), token_.get())) << c.name;
    // Without a token the text is taken as written.
    EXPECT_EQ(cl::UpperCase(Text(L"&\\a b\\x.exe -q")), ExtractExecutablePath(Text(L"&\\a b\\x.exe -q")));
}

// The existence check uses the expanded path, but the document is handed back with "&" as written.
// Without a token tool.lvapp is not found, so the last dot, in "tool.lvdoc", decides the class.
TEST_F(ExpandedProgramPartTest, DocumentIsFoundExpandedAndHandedOnAsWritten)
{
    const struct {
        const char* name;
        const wchar_t* commandText;
        bool withToken;
        const wchar_t* command;
        const wchar_t* document;
        const wchar_t* remainder;
    } cases[] = {
        {"program, last dot in the argument", L"&\\tool.lvapp /config @\\tool.lvdoc", true, L"\"%1\" %*",
         L"&\\tool.lvapp", L"/config @\\tool.lvdoc"},
        {"rundll32 form", L"&\\tool.lvapp &\\x.dll,Entry", true, L"\"%1\" %*", L"&\\tool.lvapp",
         L"&\\x.dll,Entry"},
        {"without a token the last dot decides", L"&\\tool.lvapp /config @\\tool.lvdoc", false,
         L"docview.exe \"%1\"", L"&\\tool.lvapp /config @\\tool.lvdoc", L"="},
    };
    for (const auto& c : cases) {
        std::wstring document = L"=", remainder = L"=";
        EXPECT_EQ(c.command, ResolveOpenCommand(Text(c.commandText), CurrentUserSid(), document, remainder,
                                                c.withToken ? token_.get() : nullptr))
            << c.name;
        EXPECT_EQ(Text(c.document), document) << c.name;
        EXPECT_EQ(Text(c.remainder), remainder) << c.name;
    }
}

TEST(ShellLink, ReadsTargetArgumentsWorkingDirAndDescription)
{
    const std::wstring& dir = CommandLineFiles::dir;
    const std::wstring link = dir + L"\\x.lnk";
    ASSERT_TRUE(MakeShortcut(link, dir + L"\\a b\\x.exe", L"-a -b", dir + L"\\a", L"The tool"));
    wchar_t target[512], arguments[512], workingDir[512], description[512];
    int show = -1;
    // Buffer sizes are passed in bytes, not characters. show starts at -1 to prove it was written.
    ASSERT_TRUE(ResolveShellLink(link, target, sizeof target, arguments, sizeof arguments, workingDir,
                                 sizeof workingDir, description, sizeof description, show));
    EXPECT_EQ(cl::UpperCase(target), cl::UpperCase(dir + L"\\a b\\x.exe"));
    EXPECT_STREQ(arguments, L"-a -b");
    EXPECT_EQ(cl::UpperCase(workingDir), cl::UpperCase(dir + L"\\a"));
    EXPECT_STREQ(description, L"The tool");
    EXPECT_NE(show, -1);

    // Small buffers get the text cut, NUL-terminated, never overrun.
    wchar_t small[6];
    wmemset(small, L'#', 6);
    // Four wchar_t of room give "-a " plus NUL in slots 0 to 3. The '#' left in slot 4 shows
    // nothing was written past the given size.
    ASSERT_TRUE(ResolveShellLink(link, target, sizeof target, small, 4 * sizeof(wchar_t), workingDir,
                                 sizeof workingDir, description, sizeof description, show));
    EXPECT_STREQ(small, L"-a ");
    EXPECT_EQ(small[4], L'#');
    DeleteFileW(link.c_str());
}

TEST(ShellLink, MissingOrBrokenLinkFailsWithoutWriting)
{
    const std::wstring& dir = CommandLineFiles::dir;
    const std::wstring broken = dir + L"\\broken.lnk";
    testsupport::WriteFileBytes(broken, "not a shortcut");
    // A missing file, a file holding plain bytes and a UNC path must each fail. They must leave
    // the preset "keep" texts and show of -7 as they were.
    for (const std::wstring& link : {dir + L"\\none.lnk", broken, std::wstring(L"\\\\server\\share\\x.lnk")}) {
        wchar_t target[16] = L"keep", arguments[16] = L"keep", workingDir[16] = L"keep", description[16] = L"keep";
        int show = -7;
        EXPECT_FALSE(ResolveShellLink(link, target, sizeof target, arguments, sizeof arguments, workingDir,
                                      sizeof workingDir, description, sizeof description, show));
        EXPECT_STREQ(target, L"keep");
        EXPECT_STREQ(arguments, L"keep");
        EXPECT_EQ(show, -7);
    }
    DeleteFileW(broken.c_str());
}

TEST(Accounts, SidAndAccountRoundTrip)
{
    const std::wstring sid = CurrentUserSid();
    std::wstring domain = L"?", user = L"?";
    ASSERT_TRUE(SidStringToAccount(sid, domain, user));
    EXPECT_NE(user, L"?");
    // Upper-cased on both sides, so the round trip is compared without case.
    EXPECT_EQ(cl::UpperCase(AccountToSidString(domain, user)), cl::UpperCase(sid));
}

TEST(Accounts, UnknownOrMalformedFailsAndKeepsOutputs)
{
    std::wstring domain = L"keep-d", user = L"keep-u";
    // An unknown account gives an empty string. A malformed SID and a well-formed SID with no
    // account both return false, and neither touches domain or user.
    EXPECT_EQ(AccountToSidString(domain, L"no-such-user-lumvik"), L"");
    EXPECT_FALSE(SidStringToAccount(L"S-1-X-bad", domain, user));
    EXPECT_FALSE(SidStringToAccount(L"S-1-5-21-1-2-3-987654", domain, user));
    EXPECT_EQ(domain, L"keep-d");
    EXPECT_EQ(user, L"keep-u");
}

TEST(ExpandForUser, ExpandsWithUserEnvironmentWithinCapacity)
{
    cl::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()));
    wchar_t windir[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SystemRoot", windir, MAX_PATH);
    const std::wstring expected = std::wstring(windir) + L"\\x";

    wchar_t buffer[2049] = L"%SystemRoot%\\x";
    // A capacity of 2049 is refused and the buffer left unchanged, while 2048 is accepted.
    EXPECT_FALSE(ExpandForUser(buffer, 2049, token.get()));
    EXPECT_STREQ(buffer, L"%SystemRoot%\\x");
    EXPECT_TRUE(ExpandForUser(buffer, 2048, token.get()));
    EXPECT_EQ(buffer, expected);

    // Exactly fitting, NUL included, and one short.
    wcscpy(buffer, L"%SystemRoot%\\x");
    EXPECT_TRUE(ExpandForUser(buffer, static_cast<int>(expected.size() + 1), token.get()));
    wcscpy(buffer, L"%SystemRoot%\\x");
    EXPECT_FALSE(ExpandForUser(buffer, static_cast<int>(expected.size()), token.get()));
    EXPECT_STREQ(buffer, L"");
}

}  // namespace
