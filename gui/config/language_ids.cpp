/*
 * Maps Qt locales to Windows-style language identifiers and back through one fixed table, and
 * keeps a current identifier shared by all threads. LanguageIdForLocale scans the table by Qt
 * language and territory. LocaleForLanguageId scans it by the whole identifier, or by its
 * primary-language bits only. SetThreadLocale stores an identifier and, when the table knows it,
 * makes its locale Qt's default. GetThreadLocale falls back to that default only while no
 * identifier is stored.
 */
#include "gui/config/language_ids.h"

#include <atomic>

namespace lang {
namespace {

// One table row: an identifier of at most 16 bits and the Qt language and territory it stands for.
struct LocaleId {
  int id;
  QLocale::Language language;
  QLocale::Territory territory;
};

// The first row of a primary language is its default sub-language.
constexpr LocaleId kLocaleIds[] = {
    {0x0401, QLocale::Arabic, QLocale::SaudiArabia},
    {0x0C01, QLocale::Arabic, QLocale::Egypt},
    {0x0402, QLocale::Bulgarian, QLocale::Bulgaria},
    {0x0403, QLocale::Catalan, QLocale::Spain},
    {0x0404, QLocale::Chinese, QLocale::Taiwan},
    {0x0804, QLocale::Chinese, QLocale::China},
    {0x0C04, QLocale::Chinese, QLocale::HongKong},
    {0x1004, QLocale::Chinese, QLocale::Singapore},
    {0x0405, QLocale::Czech, QLocale::CzechRepublic},
    {0x0406, QLocale::Danish, QLocale::Denmark},
    {0x0407, QLocale::German, QLocale::Germany},
    {0x0807, QLocale::German, QLocale::Switzerland},
    {0x0C07, QLocale::German, QLocale::Austria},
    {0x1007, QLocale::German, QLocale::Luxembourg},
    {0x1407, QLocale::German, QLocale::Liechtenstein},
    {0x0408, QLocale::Greek, QLocale::Greece},
    {0x0409, QLocale::English, QLocale::UnitedStates},
    {0x0809, QLocale::English, QLocale::UnitedKingdom},
    {0x0C09, QLocale::English, QLocale::Australia},
    {0x1009, QLocale::English, QLocale::Canada},
    {0x1409, QLocale::English, QLocale::NewZealand},
    {0x1809, QLocale::English, QLocale::Ireland},
    {0x1C09, QLocale::English, QLocale::SouthAfrica},
    {0x4009, QLocale::English, QLocale::India},
    {0x0C0A, QLocale::Spanish, QLocale::Spain},
    {0x080A, QLocale::Spanish, QLocale::Mexico},
    {0x2C0A, QLocale::Spanish, QLocale::Argentina},
    {0x340A, QLocale::Spanish, QLocale::Chile},
    {0x240A, QLocale::Spanish, QLocale::Colombia},
    {0x540A, QLocale::Spanish, QLocale::UnitedStates},
    {0x040B, QLocale::Finnish, QLocale::Finland},
    {0x040C, QLocale::French, QLocale::France},
    {0x080C, QLocale::French, QLocale::Belgium},
    {0x0C0C, QLocale::French, QLocale::Canada},
    {0x100C, QLocale::French, QLocale::Switzerland},
    {0x140C, QLocale::French, QLocale::Luxembourg},
    {0x040D, QLocale::Hebrew, QLocale::Israel},
    {0x040E, QLocale::Hungarian, QLocale::Hungary},
    {0x040F, QLocale::Icelandic, QLocale::Iceland},
    {0x0410, QLocale::Italian, QLocale::Italy},
    {0x0810, QLocale::Italian, QLocale::Switzerland},
    {0x0411, QLocale::Japanese, QLocale::Japan},
    {0x0412, QLocale::Korean, QLocale::SouthKorea},
    {0x0413, QLocale::Dutch, QLocale::Netherlands},
    {0x0813, QLocale::Dutch, QLocale::Belgium},
    {0x0414, QLocale::NorwegianBokmal, QLocale::Norway},
    {0x0814, QLocale::NorwegianNynorsk, QLocale::Norway},
    {0x0415, QLocale::Polish, QLocale::Poland},
    {0x0416, QLocale::Portuguese, QLocale::Brazil},
    {0x0816, QLocale::Portuguese, QLocale::Portugal},
    {0x0418, QLocale::Romanian, QLocale::Romania},
    {0x0419, QLocale::Russian, QLocale::Russia},
    {0x041A, QLocale::Croatian, QLocale::Croatia},
    {0x241A, QLocale::Serbian, QLocale::Serbia},
    {0x041B, QLocale::Slovak, QLocale::Slovakia},
    {0x041C, QLocale::Albanian, QLocale::Albania},
    {0x041D, QLocale::Swedish, QLocale::Sweden},
    {0x081D, QLocale::Swedish, QLocale::Finland},
    {0x041E, QLocale::Thai, QLocale::Thailand},
    {0x041F, QLocale::Turkish, QLocale::Turkey},
    {0x0420, QLocale::Urdu, QLocale::Pakistan},
    {0x0421, QLocale::Indonesian, QLocale::Indonesia},
    {0x0422, QLocale::Ukrainian, QLocale::Ukraine},
    {0x0423, QLocale::Belarusian, QLocale::Belarus},
    {0x0424, QLocale::Slovenian, QLocale::Slovenia},
    {0x0425, QLocale::Estonian, QLocale::Estonia},
    {0x0426, QLocale::Latvian, QLocale::Latvia},
    {0x0427, QLocale::Lithuanian, QLocale::Lithuania},
    {0x0429, QLocale::Persian, QLocale::Iran},
    {0x042A, QLocale::Vietnamese, QLocale::Vietnam},
    {0x042B, QLocale::Armenian, QLocale::Armenia},
    {0x042D, QLocale::Basque, QLocale::Spain},
    {0x042F, QLocale::Macedonian, QLocale::Macedonia},
    {0x0436, QLocale::Afrikaans, QLocale::SouthAfrica},
    {0x0437, QLocale::Georgian, QLocale::Georgia},
    {0x0439, QLocale::Hindi, QLocale::India},
    {0x043E, QLocale::Malay, QLocale::Malaysia},
    {0x043F, QLocale::Kazakh, QLocale::Kazakhstan},
    {0x0441, QLocale::Swahili, QLocale::Kenya},
    {0x0445, QLocale::Bengali, QLocale::India},
    {0x0449, QLocale::Tamil, QLocale::India},
    {0x0452, QLocale::Welsh, QLocale::UnitedKingdom},
    {0x0456, QLocale::Galician, QLocale::Spain},
    {0x083C, QLocale::Irish, QLocale::Ireland},
};

// -1: not set; the default QLocale decides.
std::atomic<int> threadLocale{-1};

}  // namespace

// Returns the row with both language and territory when one exists, else the first row of that
// language in table order, else 0x0409. Example: German with Belgium has no exact row, so the
// first German row, 0x0407, is used. Putting a row above a language's first row changes that
// language's default.
int LanguageIdForLocale(const QLocale& locale) {
  const LocaleId* firstOfLanguage = nullptr;
  for (const LocaleId& row : kLocaleIds) {
    if (row.language != locale.language()) continue;
    if (row.territory == locale.territory()) return row.id;
    // Only the first row of the language is kept, and the scan goes on in case a later row also
    // has the territory.
    if (firstOfLanguage == nullptr) firstOfLanguage = &row;
  }
  if (firstOfLanguage == nullptr) return kEnglishUnitedStates;
  return firstOfLanguage->id;
}

bool LocaleForLanguageId(int id, QLocale::Language* language, QLocale::Territory* territory) {
  // Sort bits above bit 15 are masked off first, so 0x10407 is looked up as 0x0407.
  const int languageId = id & kLanguageMask;
  // With no sub-language bits, rows match on their low ten bits and the first such row answers
  // with AnyTerritory. So 0x0007 gives German through row 0x0407, and 0x0014 gives Bokmal rather
  // than Nynorsk. An id of 0 matches no row and returns false.
  const bool primaryOnly = (languageId & ~kPrimaryLanguageMask) == 0;
  for (const LocaleId& row : kLocaleIds) {
    const bool match =
        primaryOnly ? (row.id & kPrimaryLanguageMask) == languageId : row.id == languageId;
    if (match) {
      *language = row.language;
      *territory = primaryOnly ? QLocale::AnyTerritory : row.territory;
      return true;
    }
  }
  return false;
}

int GetThreadLocale() {
  // Any stored value from 0 up is returned as it is, sort bits included; only a negative value
  // such as the initial -1 falls back to Qt's default locale.
  const int id = threadLocale.load();
  return id >= 0 ? id : LanguageIdForLocale(QLocale());
}

void SetThreadLocale(int id) {
  // The value is stored before the lookup, even for an identifier the table lacks; in that case
  // Qt's default locale stays as it was.
  threadLocale.store(id);
  QLocale::Language language;
  QLocale::Territory territory;
  if (LocaleForLanguageId(id, &language, &territory))
    QLocale::setDefault(QLocale(language, territory));
}

}  // namespace lang
