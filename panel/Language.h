#pragma once
// The panel's texts that exist in more than one language, and the index of
// the language in use. The panel runs in English: the main window sets the
// index to English at creation and nothing else writes it.

namespace Language {

enum LanguageIndex : int { English = 0, German = 1 };

enum TextId : int {
    TextVersionPrefix,   // the About box's version label
    TextCount
};

// The language in use; 0 (English) at start.
extern int g_nLanguage;

void SetLanguage(int index);

// The text in the current language; an index outside the table reads as
// English.
const wchar_t* Text(TextId id);

}  // namespace Language
