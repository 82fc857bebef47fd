// The text table.
#include <gtest/gtest.h>

#include <string>

#include "Language.h"

// Covers both named languages and the out-of-range values 7 and −1; all must give the same prefix.
TEST(TextTable, VersionPrefixInEveryLanguage)
{
    struct Case {
        int language;
        const wchar_t* expected;
    };
    for (Case c : {Case{Language::English, L"Version "}, Case{Language::German, L"Version "},
                   Case{7, L"Version "}, Case{-1, L"Version "}}) {
        Language::SetLanguage(c.language);
        EXPECT_EQ(std::wstring(Language::Text(Language::TextVersionPrefix)), c.expected) << c.language;
    }
    // Restores English (0) so later tests do not inherit the last language set.
    Language::SetLanguage(Language::English);
    EXPECT_EQ(Language::g_nLanguage, 0);
}
