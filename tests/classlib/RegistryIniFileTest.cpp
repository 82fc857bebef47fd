/*
 * Tests cl::RegistryIniFile against a scratch key below HKEY_CURRENT_USER, which the fixture
 * deletes before and after each test. SetRaw plants values through the raw registry API in any
 * type and byte size, and RawType reports the stored type. The tests then read or write through
 * the class and check values, stored types, thrown RegistryError and the ValueState a read
 * reports. Parameterized suites cover integer parsing of text, string lengths and read states.
 */
#include <gtest/gtest.h>

#include "RegistryIniFile.h"
#include "TestSupport.h"

namespace {

const wchar_t kPath[] = L"Software\\LumvikTests\\IniFile";

class RegistryIniFileTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::DeleteKeyTree(HKEY_CURRENT_USER, kPath); }
    void TearDown() override
    {
        // The write budget is set through a static call, so it outlives any object. Setting it
        // back to -1 keeps a limit set in one test out of the next.
        cl::RegistryIniFile::SetWriteBudget(-1);
        testsupport::DeleteKeyTree(HKEY_CURRENT_USER, kPath);
    }
    void SetRaw(const wchar_t* section, const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        std::wstring path = std::wstring(kPath) + L"\\" + section;
        HKEY k = nullptr;
        // ASSERT_EQ in a void helper ends only the helper; the test goes on, and its later checks
        // fail instead.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr));
        // The bytes are written exactly as given, so a test can plant values the class would not
        // write: no NUL, an odd byte count or a foreign type.
        RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    DWORD RawType(const wchar_t* section, const wchar_t* name)
    {
        std::wstring path = std::wstring(kPath) + L"\\" + section;
        DWORD type = 0;
        // RRF_RT_ANY accepts every type. A missing value reports REG_NONE, so a value of that type
        // and no value look alike.
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, &type, nullptr, nullptr) != ERROR_SUCCESS)
            return REG_NONE;
        return type;
    }
};

TEST_F(RegistryIniFileTest, MissingSectionOrValueGivesDefault)
{
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    EXPECT_EQ(42, ini.ReadInteger(L"Nope", L"X", 42));
    EXPECT_EQ(L"def", ini.ReadString(L"Nope", L"X", L"def"));
    ini.WriteInteger(L"S", L"A", 1);
    // Once section S exists, a missing value in it still gives the default.
    EXPECT_EQ(-7, ini.ReadInteger(L"S", L"Missing", -7));
}

TEST_F(RegistryIniFileTest, IntegersRoundTripAsDwordAndSectionsNest)
{
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    ini.WriteInteger(L"A\\B\\C", L"N", -1);
    EXPECT_EQ(-1, ini.ReadInteger(L"A\\B\\C", L"N", 0));
    // The backslashes make nested keys, and -1 is stored as a DWORD rather than as text.
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), RawType(L"A\\B\\C", L"N"));
    ini.WriteString(L"A", L"T", L"");
    // An empty stored text reads as empty, not as the default.
    EXPECT_EQ(L"", ini.ReadString(L"A", L"T", L"NotUsed"));
}

struct SzCase {
    const char* name;
    const wchar_t* text;
    int expected;
};

class RegistryIniFileSz : public RegistryIniFileTest, public ::testing::WithParamInterface<SzCase> {};

TEST_P(RegistryIniFileSz, IntegerReadAcceptsDecimalText)
{
    const SzCase& c = GetParam();
    // The size counts the terminating NUL.
    SetRaw(L"S", L"V", REG_SZ, c.text, static_cast<DWORD>((wcslen(c.text) + 1) * sizeof(wchar_t)));
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    // 99 is the default, so the last three cases expect the text to be rejected whole rather than
    // parsed in part: 12x does not give 12.
    EXPECT_EQ(c.expected, ini.ReadInteger(L"S", L"V", 99));
}

INSTANTIATE_TEST_SUITE_P(Texts, RegistryIniFileSz,
                         ::testing::Values(SzCase{"positive", L"123", 123}, SzCase{"negative", L"-5", -5},
                                           SzCase{"not_a_number", L"abc", 99}, SzCase{"empty", L"", 99},
                                           SzCase{"trailing_junk", L"12x", 99}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    size_t length;
    bool terminated;
};

class RegistryIniFileText : public RegistryIniFileTest, public ::testing::WithParamInterface<TextCase> {};

// Texts around the size a read first tries, and stored texts without their end mark.
TEST_P(RegistryIniFileText, StringReadGivesTheWholeText)
{
    const TextCase& c = GetParam();
    std::wstring text(c.length, L'x');
    // Every seventh character becomes a letter, such as h at index 7, so a read that drops or
    // shifts characters no longer matches.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<wchar_t>(L'a' + i % 26);
    // Without termination the size leaves out the NUL, so the stored bytes end on the text's last
    // character.
    const DWORD size = static_cast<DWORD>((text.size() + (c.terminated ? 1 : 0)) * sizeof(wchar_t));
    SetRaw(L"S", L"V", REG_SZ, text.c_str(), size);
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    EXPECT_EQ(text, ini.ReadString(L"S", L"V", L"def"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RegistryIniFileText,
                         ::testing::Values(TextCase{"empty", 0, true}, TextCase{"short", 10, true},
                                           TextCase{"short_unterminated", 10, false},
                                           TextCase{"fills_first_try", 255, true},
                                           TextCase{"fills_first_try_unterminated", 255, false},
                                           TextCase{"one_past_first_try", 256, true},
                                           TextCase{"unterminated_past_first_try", 256, false},
                                           TextCase{"long", 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryIniFileTest, ValuesOfAnotherTypeThrow)
{
    const BYTE four[4] = {1, 2, 3, 4};
    const BYTE eight[8] = {};
    SetRaw(L"S", L"Binary", REG_BINARY, four, sizeof(four));
    SetRaw(L"S", L"Qword", REG_QWORD, eight, sizeof(eight));
    SetRaw(L"S", L"Number", REG_DWORD, four, sizeof(four));
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    EXPECT_THROW(ini.ReadInteger(L"S", L"Binary", 0), cl::RegistryError);
    EXPECT_THROW(ini.ReadInteger(L"S", L"Qword", 0), cl::RegistryError);
    EXPECT_THROW(ini.ReadString(L"S", L"Number", L""), cl::RegistryError);
    // The DWORD's bytes 1, 2, 3, 4 read in little-endian order give 0x04030201.
    EXPECT_EQ(0x04030201, ini.ReadInteger(L"S", L"Number", 0));
}

struct StateCase {
    const char* name;
    DWORD type;
    std::wstring stored;   // its bytes; the NULs it holds are part of it
    bool asInteger;
    cl::ValueState expected;
};

class RegistryIniFileState : public RegistryIniFileTest, public ::testing::WithParamInterface<StateCase> {};

// What a read tells of the value it found: an unreadable one is one whose
// read would put the default, or part of the text, in place of what is there.
TEST_P(RegistryIniFileState, ReadTellsWhetherTheValueWasReadWhole)
{
    const StateCase& c = GetParam();
    // REG_NONE stands for no value at all, which must report Missing.
    if (c.type != REG_NONE)
        SetRaw(L"S", L"V", c.type, c.stored.data(), static_cast<DWORD>(c.stored.size() * sizeof(wchar_t)));
    SetRaw(L"S", L"Odd", REG_SZ, L"ab", 3);
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    cl::ValueState state = cl::ValueState::Read;
    // A read that throws must already have set state, since the check after the catch expects it.
    try {
        if (c.asInteger) ini.ReadInteger(L"S", L"V", 0, &state);
        else ini.ReadString(L"S", L"V", L"", &state);
    } catch (const cl::RegistryError&) {
    }
    EXPECT_EQ(c.expected, state);
    // state still holds the case's result here, so this read must overwrite it.
    ini.ReadString(L"S", L"Odd", L"", &state);
    EXPECT_EQ(cl::ValueState::Unreadable, state) << "half a character";
}

// Trailing NULs are allowed, but a NUL before or inside the text is not. A REG_DWORD needs its
// four bytes: the two characters of ab supply them, and the one character of a does not.
INSTANTIATE_TEST_SUITE_P(
    States, RegistryIniFileState,
    ::testing::Values(StateCase{"Missing", REG_NONE, L"", false, cl::ValueState::Missing},
                      StateCase{"Text", REG_SZ, std::wstring(L"abc\0", 4), false, cl::ValueState::Read},
                      StateCase{"TextWithoutEnd", REG_SZ, L"abc", false, cl::ValueState::Read},
                      StateCase{"TextWithTrailingNuls", REG_SZ, std::wstring(L"abc\0\0\0", 6), false, cl::ValueState::Read},
                      StateCase{"TextLedByNul", REG_SZ, std::wstring(L"\0abc\0", 5), false, cl::ValueState::Unreadable},
                      StateCase{"TextCutByNul", REG_SZ, std::wstring(L"ab\0c\0", 5), false, cl::ValueState::Unreadable},
                      StateCase{"WordsAsNumber", REG_SZ, L"abc", true, cl::ValueState::Unreadable},
                      StateCase{"BinaryAsText", REG_BINARY, L"ab", false, cl::ValueState::Unreadable},
                      StateCase{"DecimalText", REG_SZ, std::wstring(L"-12\0", 4), true, cl::ValueState::Read},
                      StateCase{"NoNumber", REG_SZ, std::wstring(L"12x\0", 4), true, cl::ValueState::Unreadable},
                      StateCase{"Dword", REG_DWORD, L"ab", true, cl::ValueState::Read},
                      StateCase{"ShortDword", REG_DWORD, L"a", true, cl::ValueState::Unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryIniFileTest, IntegerWriteOverTextKeepsText)
{
    // Four bytes: the character 1 and its NUL.
    SetRaw(L"S", L"V", REG_SZ, L"1", 4);
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    // The existing text value keeps REG_SZ, now holding the decimal -3, and it reads back alike as
    // text and as an integer.
    ini.WriteInteger(L"S", L"V", -3);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"S", L"V"));
    EXPECT_EQ(L"-3", ini.ReadString(L"S", L"V", L""));
    EXPECT_EQ(-3, ini.ReadInteger(L"S", L"V", 0));
}

// In a section the object has just created, only its own text writes can be
// text: an integer written over one of them stays text, the others are DWORDs.
TEST_F(RegistryIniFileTest, IntegerWriteInNewSectionKeepsItsOwnText)
{
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    ini.WriteString(L"New", L"Text", L"1");
    ini.WriteInteger(L"New", L"Number", 8);
    // TEXT differs from Text only in case and still writes over it, since registry value names
    // ignore case.
    ini.WriteInteger(L"New", L"TEXT", 7);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"New", L"Text"));
    EXPECT_EQ(L"7", ini.ReadString(L"New", L"Text", L""));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), RawType(L"New", L"Number"));
    // Back in a section that existed: every value is looked at again.
    SetRaw(L"New", L"Later", REG_SZ, L"2", 4);
    // A write to Other comes between, so the next write to New is a return to that section after
    // Later was planted in it.
    ini.WriteInteger(L"Other", L"X", 1);
    ini.WriteInteger(L"New", L"Later", 9);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"New", L"Later"));
}

// Writers sharing what they learnt of their sections (as successive saves
// do): a value someone else turned into text since the last write is still
// seen and keeps its text form; with no edit between, the remembered types hold.
TEST_F(RegistryIniFileTest, RememberedSectionSeesTextWrittenSince)
{
    // One WrittenSections outlives the three writers the lambda creates and carries what each
    // learnt to the next.
    cl::WrittenSections memory;
    auto write = [&](int edited, int kept, int text) {
        cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE, &memory);
        ini.Open(HKEY_CURRENT_USER, true);
        ini.WriteInteger(L"S", L"Edited", edited);
        ini.WriteInteger(L"S", L"Kept", kept);
        ini.WriteInteger(L"S", L"Text", text);
        ini.WriteInteger(L"Other", L"N", 1);
    };
    // Text is text before the first save; Edited becomes text only between the first and second
    // saves.
    SetRaw(L"S", L"Text", REG_SZ, L"0", 4);
    write(1, 2, 3);
    SetRaw(L"S", L"Edited", REG_SZ, L"5", 4);
    write(6, 7, 8);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"S", L"Edited"));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), RawType(L"S", L"Kept"));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"S", L"Text"));
    // A third save follows with no edit between: Edited and Text keep their text form, and Kept
    // stays a DWORD.
    write(9, 10, 11);
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    EXPECT_EQ(L"9", ini.ReadString(L"S", L"Edited", L""));
    EXPECT_EQ(10, ini.ReadInteger(L"S", L"Kept", 0));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), RawType(L"S", L"Kept"));
    EXPECT_EQ(L"11", ini.ReadString(L"S", L"Text", L""));
}

TEST_F(RegistryIniFileTest, EraseSectionRemovesSubkeysAndToleratesMissing)
{
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    ini.WriteInteger(L"Top\\Sub", L"X", 1);
    ini.WriteInteger(L"Top", L"Y", 2);
    // Erasing Top also removes Top\Sub, so both reads fall back to the default 0.
    ini.EraseSection(L"Top");
    EXPECT_EQ(0, ini.ReadInteger(L"Top", L"Y", 0));
    EXPECT_EQ(0, ini.ReadInteger(L"Top\\Sub", L"X", 0));
    EXPECT_NO_THROW(ini.EraseSection(L"NeverThere"));
}

TEST_F(RegistryIniFileTest, UnopenedKeyReadsDefaultsAndWritesThrow)
{
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);   // key does not exist
    // Opening a missing key without create leaves the object closed.
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_EQ(5, ini.ReadInteger(L"S", L"V", 5));
    EXPECT_THROW(ini.WriteInteger(L"S", L"V", 1), cl::RegistryError);
    EXPECT_THROW(ini.EraseSection(L"S"), cl::RegistryError);
}

TEST_F(RegistryIniFileTest, ReadOnlyAccessMakesWritesThrow)
{
    { cl::RegistryIniFile w(kPath, KEY_READ | KEY_WRITE); w.Open(HKEY_CURRENT_USER, true); w.WriteInteger(L"S", L"V", 1); }
    cl::RegistryIniFile ini(kPath, KEY_READ);
    ini.Open(HKEY_CURRENT_USER, false);
    EXPECT_THROW(ini.WriteInteger(L"S", L"V", 2), cl::RegistryError);
    // The failed write leaves the stored 1 in place.
    EXPECT_EQ(1, ini.ReadInteger(L"S", L"V", 0));
}

TEST_F(RegistryIniFileTest, WriteBudgetStopsWritesAfterN)
{
    cl::RegistryIniFile ini(kPath, KEY_READ | KEY_WRITE);
    ini.Open(HKEY_CURRENT_USER, true);
    // A budget of 2 lets exactly the two writes that follow succeed; the third write and the erase
    // both throw.
    cl::RegistryIniFile::SetWriteBudget(2);
    ini.WriteInteger(L"S", L"A", 1);
    ini.WriteString(L"S", L"B", L"x");
    EXPECT_THROW(ini.WriteInteger(L"S", L"C", 3), cl::RegistryError);
    EXPECT_THROW(ini.EraseSection(L"S"), cl::RegistryError);
    // C was never written, so its read gives the default.
    EXPECT_EQ(0, ini.ReadInteger(L"S", L"C", 0));
}

}  // namespace
