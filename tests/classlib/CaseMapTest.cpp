/*
 * Checks the case helpers on non-ASCII text, trimming of blanks and control characters, and that
 * CopyText into a four-character buffer takes at most three characters, leaving the buffer empty
 * when the text is too long.
 */
#include <gtest/gtest.h>

#include "CaseMap.h"

TEST(CaseMap, LocaleAwareCaseMappingCoversNonAscii)
{
    EXPECT_EQ(L"\u00C4BC S-1-5", cl::UpperCase(L"\u00E4bc s-1-5"));
    EXPECT_EQ(L"\u00E4bc", cl::LowerCase(L"\u00C4BC"));
    EXPECT_TRUE(cl::SameTextNoCase(L"S-1-5-21-abc", L"s-1-5-21-ABC"));
    EXPECT_FALSE(cl::SameTextNoCase(L"abc", L"abd"));
}

TEST(CaseMap, TrimStripsControlCharactersAndBlanks)
{
    EXPECT_EQ(L"a b", cl::Trim(L" \t\r\na b \x01"));
    EXPECT_EQ(L"", cl::Trim(L"   "));
}

TEST(CaseMap, CopyTextFitsCapacityMinusOneOnly)
{
    wchar_t buf[4];
    EXPECT_TRUE(cl::CopyText(buf, L"abc"));
    EXPECT_STREQ(L"abc", buf);
    EXPECT_FALSE(cl::CopyText(buf, L"abcd"));
    EXPECT_STREQ(L"", buf);
}
