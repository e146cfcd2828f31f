#pragma once
// Language identifiers in the Windows form (LANGID / LCID): bits 0 to 9 the
// primary language, bits 10 to 15 the sub-language (in effect the country),
// bits 16 to 19 a sort order. Language files are named after them, so the
// program maps Qt's locales to these numbers and back.

#include <QLocale>
#include <string>

namespace lang {

constexpr int kPrimaryLanguageMask = 0x3FF;
constexpr int kLanguageMask = 0xFFFF;
constexpr int kEnglishUnitedStates = 0x0409;

// The identifier of a locale; a country that the table lacks gives the
// language's default sub-language, a language that it lacks English (US).
int LanguageIdForLocale(const QLocale& locale);

// The locale of an identifier (sort bits ignored); false when the
// identifier names no language known here. A primary-language identifier
// gives the language with no particular country.
bool LocaleForLanguageId(int id, QLocale::Language* language, QLocale::Territory* territory);

// The calling thread's locale identifier: the one last set, else that of
// the default QLocale.
int GetThreadLocale();
// Makes the identifier the thread locale, with its sort bits, and its
// locale Qt's default.
void SetThreadLocale(int id);

}  // namespace lang
