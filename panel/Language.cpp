#include "Language.h"

namespace Language {

int g_nLanguage = English;

namespace {

constexpr int kLanguageCount = 2;

// One row per text, one column per language (English, German).
constexpr const wchar_t* kTexts[TextCount][kLanguageCount] = {
    {L"Version ", L"Version "},
};

}  // namespace

void SetLanguage(int index) { g_nLanguage = index; }

const wchar_t* Text(TextId id)
{
    if (id < 0 || id >= TextCount) return L"";
    int language = (g_nLanguage >= 0 && g_nLanguage < kLanguageCount) ? g_nLanguage : English;
    return kTexts[id][language];
}

}  // namespace Language
