// TMWPixhaul6: the TV tuner — applying and reading its settings while idle
// or running, the country table and TV format names, and the channel scan
// that runs on a thread of its own during a preview.
#include <cmath>
#include <cstdint>
#include <string>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_ListItems.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"
#include "platform/win32/Window.h"

namespace pixhaul {

using filter_wrapper::TrimBlanks;

namespace {

// The scan thread sends this message to the component's window with the address of its record in
// LPARAM and 0 in WPARAM. The receiving side must use the same number and layout.
constexpr win::UINT kTuneChannelsMessage = 0x0D26;

// One table serves both directions: ValueOf turns a property's text into the number for the tuner,
// NameOf turns the tuner's number back into text. The names are therefore keys as well as display
// text, and changing a spelling changes what the application must set.
struct NamedValue {
    const char16_t* name;
    win::LONG value;
};

// The TV format names with the analog video standard each stands for.
constexpr NamedValue kTVFormats[] = {
    {u"Current", 0},          {u"NTSC M", 0x1},       {u"NTSC M J", 0x2},    {u"NTSC 433", 0x4},
    {u"PAL B", 0x10},         {u"PAL D", 0x20},       {u"PAL H", 0x80},      {u"PAL I", 0x100},
    {u"PAL M", 0x200},        {u"PAL N", 0x400},      {u"PAL 60", 0x800},    {u"SECAM B", 0x1000},
    {u"SECAM D", 0x2000},     {u"SECAM G", 0x4000},   {u"SECAM H", 0x8000},  {u"SECAM K", 0x10000},
    {u"SECAM K1", 0x20000},   {u"SECAM L", 0x40000},  {u"SECAM L1", 0x80000}, {u"PAL N COMBO", 0x100000},
};

// The first row has the value 0, which is also what ValueOf returns for an unknown name, so a
// misspelt mode is applied as "Default".
constexpr NamedValue kTunerModes[] = {
    {u"Default", win::AMTUNER_MODE_DEFAULT}, {u"TV", win::AMTUNER_MODE_TV},
    {u"FM Radio", win::AMTUNER_MODE_FM_RADIO}, {u"AM Radio", win::AMTUNER_MODE_AM_RADIO},
    {u"DSS", win::AMTUNER_MODE_DSS},
};

// Returns the value of the first row whose name matches exactly, case included: in the format
// table "PAL I" gives 0x100, while "pal i" is not found.
template <std::size_t N>
win::LONG ValueOf(const NamedValue (&table)[N], const win::WideString& name) {
    for (const NamedValue& entry : table)
        if (name == entry.name) return entry.value;
    // An unknown name gives 0, the same value as "Current" and "Default", so a caller cannot tell
    // the two cases apart.
    return 0;
}

// The name of the value; nullptr when the table has none.
template <std::size_t N>
const char16_t* NameOf(const NamedValue (&table)[N], win::LONG value) {
    // The null result is distinct from any name, which lets TVTunerRead_Main keep the old property
    // text for a value the table does not know.
    for (const NamedValue& entry : table)
        if (entry.value == value) return entry.name;
    return nullptr;
}

// Neither the name nor the code is unique: "Canada" stands under 1 and 2, and code 7 is shared by
// six countries. Searches take the first match, so the order of the rows decides the result and
// new rows must not be put in front of the preferred one.
struct CountryRow {
    const char16_t* name;
    // Going from code to name, the first row wins: 1 reads back as "USA", 7 as "Russia", 39 as
    // "Italy" and 61 as "Australia".
    win::Integer code;
    // Must be spelled exactly as in kTVFormats. The application can fetch this text as the
    // preferred format and set it as the tuner's format; a spelling missing there would be looked
    // up as 0.
    const char16_t* format;
    // The broadcast table stands before the cable table here, while FillAndAdd takes cable first.
    // Both are carried along as plain text and are not interpreted in the code that applies the
    // settings.
    const char16_t* broadcast;
    const char16_t* cable;
};

// The country and region codes with their analog standard and frequency
// tables. Japan's format is the list's "NTSC M J", so applying it tunes
// the Japanese standard.
constexpr CountryRow kCountries[] = {
    {u"USA", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Anguilla", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Antigua", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Bahamas", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Barbados", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Bermuda", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"British Virgin Islands", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Canada", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Cayman Islands", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Dominica", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Dominican Republic", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Grenada", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Jamaica", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Montserrat", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Nevis", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"St. Kitts", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"St. Vincent and the Grenadines", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Trinidad and Tobago", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Turks and Caicos Islands", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Barbuda", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Puerto Rico", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Saint Lucia", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"United States Virgin Islands", 1, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Canada", 2, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Egypt", 20, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Morocco", 212, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Algeria", 213, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Tunisia", 216, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Libya", 218, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Gambia", 220, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Senegal Republic", 221, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Mauritania", 222, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Mali", 223, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Guinea", 224, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Cote D'Ivoire", 225, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Burkina Faso", 226, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Niger", 227, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Togo", 228, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Benin", 229, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Mauritius", 230, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Liberia", 231, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Sierra Leone", 232, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Ghana", 233, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Nigeria", 234, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Chad", 235, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Central African Republic", 236, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Cameroon", 237, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Cape Verde Islands", 238, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Sao Tome and Principe", 239, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Equatorial Guinea", 240, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Gabon", 241, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Congo", 242, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Congo(DRC)", 243, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Angola", 244, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"Guinea-Bissau", 245, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Diego Garcia", 246, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Ascension Island", 247, u"NTSC M", u"F_FIX_BROAD", u"F_USA_BROAD"},
    {u"Seychelle Islands", 248, u"PAL B", u"F_FIX_BROAD", u"F_USA_BROAD"},
    {u"Sudan", 249, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Rwanda", 250, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Ethiopia", 251, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Somalia", 252, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Djibouti", 253, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Kenya", 254, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Tanzania", 255, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Uganda", 256, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Burundi", 257, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Mozambique", 258, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Zambia", 260, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Madagascar", 261, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Reunion Island", 262, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Zimbabwe", 263, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Namibia", 264, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"Malawi", 265, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Lesotho", 266, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"Botswana", 267, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Swaziland", 268, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Mayotte Island", 269, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Comoros", 269, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"South Africa", 27, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"St. Helena", 290, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Eritrea", 291, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Aruba", 297, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Faroe Islands", 298, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Greenland", 299, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Greece", 30, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Netherlands", 31, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Belgium", 32, u"PAL B", u"F_WEU_BROAD", u"F_WEU_CABLE"},
    {u"France", 33, u"SECAM L", u"F_FRA_BROAD", u"F_UNI_CABLE"},
    {u"Spain", 34, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Gibraltar", 350, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Portugal", 351, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Luxembourg", 352, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Ireland", 353, u"PAL I", u"F_IRE_BROAD", u"F_UNI_CABLE"},
    {u"Iceland", 354, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Albania", 355, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Malta", 356, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Cyprus", 357, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Finland", 358, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Bulgaria", 359, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Hungary", 36, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Lithuania", 370, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Latvia", 371, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Estonia", 372, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Moldova", 373, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Armenia", 374, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Belarus", 375, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Andorra", 376, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Monaco", 377, u"SECAM G", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"San Marino", 378, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Ukraine", 380, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Serbia and Montenegro", 381, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Croatia", 385, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Slovenia", 386, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Bosnia and Herzegovina", 387, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)", 389, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Italy", 39, u"PAL B", u"F_ITA_BROAD", u"F_UNI_CABLE"},
    {u"Vatican City", 39, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Romania", 40, u"PAL D", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Switzerland", 41, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Liechtenstein", 41, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Czech Republic", 420, u"PAL D", u"F_CZE_BROAD", u"F_UNI_CABLE"},
    {u"Slovak Republic", 421, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Austria", 43, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"United Kingdom", 44, u"PAL I", u"F_UK__BROAD", u"F_UK__CABLE"},
    {u"Denmark", 45, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Sweden", 46, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Norway", 47, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Poland", 48, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Germany", 49, u"PAL B", u"F_WEU_BROAD", u"F_WEU_CABLE"},
    {u"Falkland Islands (Islas Malvinas)", 500, u"PAL I", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Belize", 501, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Guatemala", 502, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"El Salvador", 503, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Honduras", 504, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Nicaragua", 505, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Costa Rica", 506, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Panama", 507, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"St. Pierre and Miquelon", 508, u"SECAM K", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Haiti", 509, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Peru", 51, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Mexico", 52, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Cuba", 53, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Guantanamo Bay", 53, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Argentina", 54, u"PAL N", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Brazil", 55, u"PAL M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Chile", 56, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Colombia", 57, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Bolivarian Republic of Venezuela", 58, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Guadeloupe", 590, u"SECAM K", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"French Antilles", 590, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Bolivia", 591, u"PAL N", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Guyana", 592, u"SECAM K", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Ecuador", 593, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"French Guiana", 594, u"SECAM K", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Paraguay", 595, u"PAL N", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Martinique", 596, u"SECAM K", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Suriname", 597, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Uruguay", 598, u"PAL N", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Netherlands Antilles", 599, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Malaysia", 60, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Australia", 61, u"PAL B", u"F_OZ__BROAD", u"F_UNI_CABLE"},
    {u"Cocos-Keeling Islands", 61, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Indonesia", 62, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Philippines", 63, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"New Zealand", 64, u"PAL B", u"F_NZ__BROAD", u"F_UNI_CABLE"},
    {u"Singapore", 65, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Thailand", 66, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Saipan Island", 670, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Rota Island", 670, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Tinian Island", 670, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Guam", 671, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Christmas Island", 672, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Australian Antarctic Territory", 672, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Norfolk Island", 672, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Brunei", 673, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Nauru", 674, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Papua New Guinea", 675, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Tonga", 676, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Solomon Islands", 677, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Vanuatu", 678, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Fiji Islands", 679, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Palau", 680, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Wallis and Futuna Islands", 681, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Cook Islands", 682, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Niue", 683, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Territory of American Samoa", 684, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Samoa", 685, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Kiribati Republic", 686, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"New Caledonia", 687, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Tuvalu", 688, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"French Polynesia", 689, u"SECAM K", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Tokelau", 690, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Tokelau", 691, u"NTSC M", u"F_USA_BROAD", u"F_USA_CABLE"},
    {u"Marshall Islands", 692, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Russia", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Kazakhstan", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Kyrgyzstan", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Tajikistan", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Turkmenistan", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Uzbekistan", 7, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Japan", 81, u"NTSC M J", u"F_JAP_BROAD", u"F_JAP_CABLE"},
    {u"Korea (South)", 82, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Vietnam", 84, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Korea (North)", 850, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Hong Kong SAR", 852, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"Macao SAR", 853, u"PAL I", u"F_UK__BROAD", u"F_UNI_CABLE"},
    {u"Cambodia", 855, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Laos", 856, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"China", 86, u"PAL D", u"F_CHN_BROAD", u"F_CHN_CABLE"},
    {u"INMARSAT (Atlantic-East)", 871, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"INMARSAT (Pacific)", 872, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"INMARSAT (Indian)", 873, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"INMARSAT (Atlantic-West)", 874, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Bangladesh", 880, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Taiwan", 886, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Turkey", 90, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"India", 91, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Pakistan", 92, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Afghanistan", 93, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Sri Lanka", 94, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Myanmar", 95, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Maldives", 960, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Lebanon", 961, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Jordan", 962, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Syria", 963, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Iraq", 964, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Kuwait", 965, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Saudi Arabia", 966, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Yemen", 967, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Oman", 968, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"United Arab Emirates", 971, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Israel", 972, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Bahrain", 973, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Qatar", 974, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Bhutan", 975, u"NTSC M", u"F_USA_BROAD", u"F_UNI_CABLE"},
    {u"Mongolia", 976, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Nepal", 977, u"PAL B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Iran", 98, u"SECAM B", u"F_WEU_BROAD", u"F_UNI_CABLE"},
    {u"Azerbaijan", 994, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
    {u"Georgia", 995, u"SECAM D", u"F_EEU_BROAD", u"F_UNI_CABLE"},
};

// Takes 64 bits because the scan counts in that width; the text ends up in its error messages.
win::WideString Decimal(std::int64_t Value) { return win::Utf8ToWide(std::to_string(Value)); }

// The step's share of the range, 0..100, to the nearest integer with halves
// to even; a range of one value is done at its only step.
std::int32_t Progress(std::int64_t Value, std::int64_t First, std::int64_t Last) {
    // This return also keeps the division below from being 0 / 0. For other ranges, First 0 and
    // Last 8 show the rounding: value 2 is 25, value 1 is 12.5 and gives 12, value 3 is 37.5 and
    // gives 38.
    if (Last == First) return 100;
    // The subtraction is done in 64 bits and the division in floating point, so small shares are
    // not lost to integer division. With Value between First and Last the result stays within 0 to
    // 100.
    const double share = static_cast<double>(Value - First) / static_cast<double>(Last - First) * 100.0;
    return static_cast<std::int32_t>(std::nearbyint(share));
}

}  // namespace

// ---- Rows and the scan thread ----------------------------------------------------------------------

void TMWTVCountry::FillAndAdd(const win::WideString& AName, win::Integer ACode, const win::WideString& ACableTable,
                              const win::WideString& ABroadcastTable, const win::WideString& AVideoFormat,
                              win::TObjectList& List) {
    // The smart pointer owns the row while its strings are assigned, so an exception in one of
    // these steps frees it.
    auto row = std::make_unique<TMWTVCountry>();
    row->Name = AName;
    row->Code = ACode;
    row->CableTable = ACableTable;
    row->BroadcastTable = ABroadcastTable;
    row->VideoFormat = AVideoFormat;
    // From here the row is in the hands of the list, and this method must not touch it again.
    List.Add(row.release());
}

void TMWTuneChannelsThread::Execute() {
    // Runs on the scan thread. The whole scan happens inside this call, and the thread passes
    // itself along so that the scan uses the parameters and the record stored in it.
    if (Owner != nullptr) Owner->TVTunerTuneChannels_Main(*this);
    // After the scan has returned, only the thread's own object may be used: the component behind
    // Owner can have let go of the scan by then.
    Terminate();
}

// ---- Tables -----------------------------------------------------------------------------------------

void TMWPixhaul6::TVTunerGetTVFormats() {
    // Cleared before filling, so a second call does not double the names. The order of kTVFormats
    // is kept, which puts "Current" at index 0.
    SwallowingExceptions([&] {
        if (!TVFormats) return;
        TVFormats->Clear();
        for (const NamedValue& format : kTVFormats) TVFormats->Add(format.name);
    });
}

void TMWPixhaul6::TVTunerGetTVCountryCodes() {
    SwallowingExceptions([&] {
        if (!TVCountries) return;
        // The rows are made anew on each call, so pointers to earlier rows must not be kept across
        // it. The list follows the order of kCountries, on which the first-match searches by name
        // and by code rely.
        TVCountries->Clear();
        for (const CountryRow& row : kCountries)
            TMWTVCountry::FillAndAdd(row.name, row.code, row.cable, row.broadcast, row.format, *TVCountries);
    });
}

namespace {

// The cast holds because TVTunerGetTVCountryCodes fills the list with TMWTVCountry rows and
// nothing else. The index is not checked here; callers keep it between 0 and Count() - 1.
const TMWTVCountry* CountryRowAt(const win::TObjectList& List, win::Integer Index) {
    return static_cast<const TMWTVCountry*>(List.Items(Index));
}

}  // namespace

// A list that does not exist counts as empty, so a loop over the countries simply does not run.
win::Integer TMWPixhaul6::TVTuner_Countries_GetCount() {
    return win::GuardedOr(win::Integer{0}, [&] { return TVCountries ? TVCountries->Count() : 0; });
}

win::WideString TMWPixhaul6::TVTuner_Countries_GetItem(win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        // An index of -1 or one equal to the count gives an empty string, as does a missing list.
        if (!TVCountries || Index < 0 || Index >= TVCountries->Count()) return {};
        return CountryRowAt(*TVCountries, Index)->Name;
    });
}

win::WideString TMWPixhaul6::TVTuner_Countries_GetPreferredFormatForCountry(const win::WideString& Country) {
    // Compares the name exactly and takes the first row, the same one TVTunerApply_Main picks for
    // the country code, so format and code match. "Japan" gives "NTSC M J"; an unknown country
    // gives an empty string.
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        for (win::Integer i = 0; TVCountries && i < TVCountries->Count(); ++i)
            if (CountryRowAt(*TVCountries, i)->Name == Country) return CountryRowAt(*TVCountries, i)->VideoFormat;
        return {};
    });
}

// These names come from RefreshLists, so they show the devices as of its last run with Devices
// set.
win::Integer TMWPixhaul6::TVTuner_Devices_GetCount() { return CountOf(TVTunerDeviceNames.get()); }
win::WideString TMWPixhaul6::TVTuner_Devices_GetItem(win::Integer Index) {
    return ItemOf(TVTunerDeviceNames.get(), Index);
}
// TVTunerRead_Main rebuilds this list from what the tuner reports, so both the count and the
// indexes can change with a read.
win::Integer TMWPixhaul6::TVTuner_Modes_GetCount() { return CountOf(TVTunerModes.get()); }
win::WideString TMWPixhaul6::TVTuner_Modes_GetItem(win::Integer Index) { return ItemOf(TVTunerModes.get(), Index); }
// The formats are the fixed names from kTVFormats and do not depend on the tuner that is chosen.
win::Integer TMWPixhaul6::TVTuner_TVFormats_GetCount() { return CountOf(TVFormats.get()); }
win::WideString TMWPixhaul6::TVTuner_TVFormats_GetItem(win::Integer Index) { return ItemOf(TVFormats.get(), Index); }

// ---- Apply and read ---------------------------------------------------------------------------------

namespace {

// The tuner filter named in the TV tuner list, made from its moniker.
win::ComPtr<win::IBaseFilter> TunerFilter(TMWSysDevEnum* Enum, const win::WideString& Name) {
    // Without an enumerator or a device of that name the result is an empty pointer, which
    // IdleTuner takes as a reason to stop.
    if (Enum == nullptr) return nullptr;
    const win::Integer index = Enum->FilterIndexOfFriendlyName(Name);
    return index >= 0 ? Enum->GetBaseFilter(index) : nullptr;
}

// A graph of its own holding only the tuner filter, for idle work.
struct IdleTuner {
    // Members are destroyed in reverse order, so the interfaces and the filter are released before
    // the graph that held them. Keep the graph as the first member.
    win::ComPtr<win::IFilterGraph2> Graph;
    win::ComPtr<win::ICaptureGraphBuilder2> Builder;
    win::ComPtr<win::IBaseFilter> Filter;
    // The one sign of success: every early way out of the constructor leaves this empty, and the
    // callers test nothing else before using the object.
    win::ComPtr<win::IAMTVTuner> Tuner;
    // Filled only when the builder is asked for, and it may stay empty even then;
    // TVTunerApply_Main accepts that and leaves out the format.
    win::ComPtr<win::IAMAnalogVideoDecoder> Decoder;

    // Failures are not reported or thrown by the constructor itself; it returns early with Tuner
    // empty. WithBuilder is true for applying, which also wants the decoder, and false for
    // reading, where the tuner interface is enough.
    IdleTuner(TMWSysDevEnum* Enum, const win::WideString& Name, bool WithBuilder) {
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                              Graph.put_void());
        Filter = TunerFilter(Enum, Name);
        // One test covers a graph that could not be created, a tuner that was not found and a
        // filter the graph refused.
        if (!Graph || !Filter || win::FAILED(Graph->AddFilter(Filter.get(), Name.c_str()))) return;
        if (WithBuilder) {
            win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                                  win::IID_ICaptureGraphBuilder2, Builder.put_void());
            if (!Builder) return;
            // The builder has to know its graph before FindInterface can search it.
            Builder->SetFiltergraph(Graph.get());
            Builder->FindInterface(nullptr, nullptr, Filter.get(), win::IID_IAMTVTuner, Tuner.put_void());
            Builder->FindInterface(nullptr, nullptr, Filter.get(), win::IID_IAMAnalogVideoDecoder,
                                   Decoder.put_void());
        } else {
            // For reading, the tuner interface is asked from the filter directly, which saves
            // creating a graph builder.
            Filter->QueryInterface(win::IID_IAMTVTuner, Tuner.put_void());
        }
    }
    ~IdleTuner() {
        // The destructor body runs before the members are released, so the filter leaves the graph
        // while both pointers are still valid.
        if (Graph && Filter) Graph->RemoveFilter(Filter.get());
    }
};

}  // namespace

void TMWPixhaul6::TVTuner_Apply() {
    SwallowingExceptions([&] {
        // A blank name means that no tuner is chosen: nothing is applied and no error is reported.
        if (TrimBlanks(FTVTuner_Name).empty()) return;
        // While the component is idle there is no running graph to borrow the tuner from, so a
        // private one is built and torn down again when this block ends. In the other states the
        // interfaces of the running CaptureSource are used.
        if (Status() == TMWStatus::Status_FREE) {
            IdleTuner idle(TVTunerEnum.get(), FTVTuner_Name, true);
            // The decoder may be null here: the settings are applied and the format step is left
            // out.
            if (idle.Tuner) TVTunerApply_Main(*idle.Tuner, idle.Decoder.get());
            return;
        }
        // In a running graph both the tuner and the decoder are required; if either is missing,
        // nothing is applied. This is stricter than the idle case, which goes on without a
        // decoder.
        if (!FilterGraph || !CaptureGraphBuilder || !CaptureSource || !CaptureSource->TVTuner ||
            !CaptureSource->AnalogVideoDecoder)
            return;
        TVTunerApply_Main(*CaptureSource->TVTuner, CaptureSource->AnalogVideoDecoder.get());
    });
}

void TMWPixhaul6::TVTuner_Read() {
    SwallowingExceptions([&] {
        // As in TVTuner_Apply, a blank name means there is no tuner, and the properties keep their
        // values.
        if (TrimBlanks(FTVTuner_Name).empty()) return;
        if (Status() == TMWStatus::Status_FREE) {
            // Built without the graph builder, since reading does not use the decoder.
            IdleTuner idle(TVTunerEnum.get(), FTVTuner_Name, false);
            if (idle.Tuner) TVTunerRead_Main(*idle.Tuner);
            return;
        }
        // Unlike in TVTuner_Apply, a missing decoder does not prevent reading.
        if (!CaptureGraphBuilder || !CaptureSource || !CaptureSource->TVTuner) return;
        TVTunerRead_Main(*CaptureSource->TVTuner);
    });
}

// Brings the tuner to the values of the properties, touching country, mode, format and channel
// only where they differ. A failed setting is reported at most and the next step still runs; the
// frequency branch at the end is the one that can stop early. The order counts, because the last
// step depends on the mode that step 3 set.
void TMWPixhaul6::TVTunerApply_Main(win::IAMTVTuner& Tuner, win::IAMAnalogVideoDecoder* Decoder) {
    try {
        // 1. The country, by the first row of that name.
        win::LONG code = 0;
        // If the tuner does not answer, the code stays 0. No country in the table has that code,
        // so the chosen one is then written.
        Tuner.get_CountryCode(&code);
        // The first row with the chosen name decides: "Canada" stands for code 1, not 2. A name
        // that is not in the table leaves the tuner's country unchanged and gives no message.
        for (win::Integer i = 0; TVCountries && i < TVCountries->Count(); ++i) {
            const TMWTVCountry* row = CountryRowAt(*TVCountries, i);
            if (row->Name != FTVTuner_Country) continue;
            // Writing is skipped when the tuner already has the code, so applying unchanged
            // settings does not set the country again.
            if (row->Code != code && win::FAILED(Tuner.put_CountryCode(row->Code)))
                OnErrorS(u"Unable to set country code for TV Tuner.");
            break;
        }
        // 2. The input.
        win::LONG inputs = 0;
        Tuner.get_NumInputConnections(&inputs);
        // Applies to input 0 and only if the tuner has an input at all. Any text other than
        // exactly "Cable" selects the antenna.
        if (inputs > 0 &&
            win::FAILED(Tuner.put_InputType(
                0, FTVTuner_InputType == u"Cable" ? win::TunerInputCable : win::TunerInputAntenna)))
            OnErrorS(u"Unable to set input type for TV Tuner.");
        // 3. The mode.
        const auto mode = static_cast<win::AMTunerModeType>(ValueOf(kTunerModes, FTVTuner_Mode));
        win::AMTunerModeType current = win::AMTUNER_MODE_DEFAULT;
        Tuner.get_Mode(&current);
        // The result is not tested here; the frequency branch below reads the mode back before it
        // relies on it.
        if (current != mode) Tuner.put_Mode(mode);
        // 4. The format, through the decoder.
        if (Decoder != nullptr) {
            // The tuner interface can report the format but has no call to set it, so the
            // comparison goes through the tuner and the change through the decoder. With "PAL D"
            // chosen and the tuner reporting 0x1, the values 0x20 and 0x1 differ and 0x20 is set.
            const win::LONG format = ValueOf(kTVFormats, FTVTuner_TVFormat);
            win::LONG tunerFormat = 0;
            Tuner.get_TVFormat(&tunerFormat);
            if (tunerFormat != format) Decoder->put_TVFormat(format);
        }
        // 5. The channel, or in FM radio the frequency.
        win::LONG channel = 0, video = 0, audio = 0;
        // A channel of -1 is the signal to tune by FTVTuner_Frequency instead of by channel
        // number.
        if (FTVTuner_Channel == -1) {
            // The mode is read back from the tuner instead of taken from the property, because
            // step 3 may have failed. Without FM radio the frequency would be taken for a channel
            // number, so the method stops here with a message.
            win::AMTunerModeType now = win::AMTUNER_MODE_DEFAULT;
            Tuner.get_Mode(&now);
            if (now != win::AMTUNER_MODE_FM_RADIO) {
                OnErrorS(u"Set FM Radio mode first.");
                return;
            }
            // In FM radio mode the channel calls carry the frequency: the value read here is
            // compared with FTVTuner_Frequency, and put_Channel below receives a frequency too.
            // The sub-channels read along with it go into the properties.
            Tuner.get_Channel(&channel, &video, &audio);
            FTVTuner_VideoSubChannel = video;
            FTVTuner_AudioSubChannel = audio;
            // The tuner is left alone when it already stands on the wanted frequency; the
            // right-hand test, which does the tuning, is reached only for a different one.
            if (FTVTuner_Frequency != channel &&
                win::FAILED(
                    Tuner.put_Channel(FTVTuner_Frequency, win::AMTUNER_SUBCHAN_DEFAULT, win::AMTUNER_SUBCHAN_DEFAULT)))
                OnErrorS(u"Unable to set TV frequency to TV Tuner.");
            return;
        }
        Tuner.get_Channel(&channel, &video, &audio);
        // Same pattern as for the frequency: with channel 5 wanted and 5 reported nothing is sent,
        // with 7 reported the tuner is set to 5.
        if (FTVTuner_Channel != channel &&
            win::FAILED(Tuner.put_Channel(FTVTuner_Channel, win::AMTUNER_SUBCHAN_DEFAULT, win::AMTUNER_SUBCHAN_DEFAULT)))
            OnErrorS(u"Unable to set TV channel for TV Tuner.");
    } catch (...) {
        // Steps completed before the exception stay applied; there is no return to the earlier
        // settings.
        OnErrorS(u"Unable to apply TV Tuner parameters.");
    }
}

// Overwrites the tuner properties with what the device reports. Most values are stored only if
// their call succeeded, so a tuner that lacks one of them leaves that property at its old value.
// The next TVTuner_Apply then works with the values read here.
void TMWPixhaul6::TVTunerRead_Main(win::IAMTVTuner& Tuner) {
    try {
        win::LONG value = 0;
        if (win::SUCCEEDED(Tuner.get_VideoFrequency(&value))) FTVTuner_VideoFrequency = value;
        if (win::SUCCEEDED(Tuner.get_AudioFrequency(&value))) FTVTuner_AudioFrequency = value;
        // The country is reset first, unlike the other values, so a failed call or a code outside
        // the table shows as "Unknown" instead of the previous country.
        FTVTuner_Country = u"Unknown";
        win::LONG code = 0;
        if (win::SUCCEEDED(Tuner.get_CountryCode(&code)))
            for (win::Integer i = 0; TVCountries && i < TVCountries->Count(); ++i)
                if (CountryRowAt(*TVCountries, i)->Code == code) {
                    // Several countries share a code, so the name can change on the way through
                    // the tuner: applying "Canada" sets code 1, and reading it back gives "USA".
                    FTVTuner_Country = CountryRowAt(*TVCountries, i)->Name;
                    break;
                }
        win::LONG channel = 0, video = 0, audio = 0;
        if (win::SUCCEEDED(Tuner.get_Channel(&channel, &video, &audio))) {
            FTVTuner_Channel = channel;
            FTVTuner_VideoSubChannel = video;
            FTVTuner_AudioSubChannel = audio;
        }
        // The type is asked for the input that is connected now; if that cannot be told, input 0
        // is asked.
        win::LONG input = 0;
        win::TunerInputType type = win::TunerInputCable;
        Tuner.get_ConnectInput(&input);
        if (win::SUCCEEDED(Tuner.get_InputType(input, &type)))
            FTVTuner_InputType = type != win::TunerInputCable ? u"Antenna" : u"Cable";
        win::LONG min = 0, max = 0;
        // Besides informing the application, these two limits are the range that
        // TVTuner_TuneChannels_Start scans by default, so a read should come before a scan.
        if (win::SUCCEEDED(Tuner.ChannelMinMax(&min, &max))) {
            FTVTuner_ChannelMin = min;
            FTVTuner_ChannelMax = max;
        }
        win::LONG signal = 0;
        if (win::SUCCEEDED(Tuner.SignalPresent(&signal))) FTVTuner_Signal = signal != 0;
        if (TVTunerModes) {
            // Emptied before the modes are asked for, so the list shows this tuner's modes and not
            // a mixture with an earlier one's.
            TVTunerModes->Clear();
            win::LONG modes = 0;
            Tuner.GetAvailableModes(&modes);
            // Highest first, as the tuner's bits are read down.
            const NamedValue bits[] = {{u"DSS", 8}, {u"AM Radio", 4}, {u"FM Radio", 2}, {u"TV", 1}};
            // The mask is taken apart by subtraction, which works because the values are powers of
            // two tried from the highest down. A mask of 3 is below 8 and 4, so it adds "FM Radio"
            // and leaves 1, which then adds "TV" and leaves 0.
            for (const NamedValue& bit : bits)
                if (modes >= bit.value) {
                    TVTunerModes->Add(bit.name);
                    modes -= bit.value;
                }
            // Whenever nothing is left over, "Default" closes the list: a mask of 3 gives "FM
            // Radio", "TV", "Default", and a mask of 0 gives "Default" alone.
            if (modes == 0) TVTunerModes->Add(u"Default");
        }
        win::AMTunerModeType mode = win::AMTUNER_MODE_DEFAULT;
        // A mode the table does not know leaves the property as it was, instead of turning it into
        // an empty text.
        if (win::SUCCEEDED(Tuner.get_Mode(&mode)))
            if (const char16_t* name = NameOf(kTunerModes, mode)) FTVTuner_Mode = name;
        win::LONG format = 0;
        if (win::SUCCEEDED(Tuner.get_TVFormat(&format)))
            if (const char16_t* name = NameOf(kTVFormats, format)) FTVTuner_TVFormat = name;
    } catch (...) {
        // Properties read before the exception keep their new values and the remaining ones their
        // old values.
        OnErrorS(u"Unable to read TV Tuner parameters.");
    }
}

// ---- The channel scan -------------------------------------------------------------------------------

bool TMWPixhaul6::EndTuneChannels() {
    // The flag is raised first, so a running scan leaves its loop at the next check. A result of
    // true means that no scan is running any more. False means that the call came from inside a
    // step, so the caller must not yet free what the scan still uses.
    StopRequested = true;
    if (!TuneChannelsThread) return true;
    // Inside a step the scan waits for this very thread: it ends by itself
    // once the handler returns.
    if (TuneChannelsHandlerDepth > 0) return false;
    // Waits for the step in progress as well as for the closing message. The thread object stays
    // afterwards; the next start frees it.
    TuneChannelsThread->WaitFor();
    return true;
}

void TMWPixhaul6::TVTuner_TuneChannels_Start() {
    SwallowingExceptions([&] {
        // From inside a step the old scan could not be waited for: refused,
        // and that scan goes on.
        if (TuneChannelsHandlerDepth > 0) return;
        // The result needs no test, because the handler depth was checked just above. The old scan
        // must be over before StopRequested is cleared below, or it would take that as leave to go
        // on. It is ended even if one of the following checks refuses the new one.
        EndTuneChannels();
        if (TrimBlanks(FTVTuner_Name).empty()) return;
        // The scan retunes the live tuner of the running graph, so both a working state and one of
        // the two preview modes are required.
        if (Status() != TMWStatus::Status_WORK ||
            (FMode != TMWMode::Mode_Video_Preview && FMode != TMWMode::Mode_Audio_Preview)) {
            OnErrorS(u"You must use Preview mode for this function.");
            return;
        }
        if (!CaptureGraphBuilder || !CaptureSource) return;
        // Cleared only now, after the old scan has ended, and before the new thread starts, whose
        // loop tests it ahead of its first step.
        StopRequested = false;
        if (!CaptureSource->TVTuner) return;

        // Everything the scan reads is copied now, on this thread.
        TMWTuneChannelsParams params;
        params.Tuner = CaptureSource->TVTuner;
        params.Window = Handle();
        // Decided once for the whole scan: a handler assigned after the start gets no messages
        // from it.
        params.Notify = static_cast<bool>(OnTVTunerTuneChannels);
        // The tuner itself is asked, not FTVTuner_Mode, since the property may hold a mode that
        // has not been applied yet.
        win::AMTunerModeType mode = win::AMTUNER_MODE_DEFAULT;
        params.Tuner->get_Mode(&mode);
        params.FMRadio = mode == win::AMTUNER_MODE_FM_RADIO;
        // The default range is the one stored by the last TVTunerRead_Main, walked one by one.
        params.First = FTVTuner_ChannelMin;
        params.Last = FTVTuner_ChannelMax;
        params.Step = 1;
        // In FM radio the start, stop and step properties replace the range, but only if the tuner
        // reports a maximum above 1000. Otherwise, and also when the call fails and max stays 0,
        // the stored limits with step 1 remain in use.
        if (params.FMRadio) {
            win::LONG min = 0, max = 0;
            params.Tuner->ChannelMinMax(&min, &max);
            if (max > 1000) {
                params.First = FTVTuner_FM_Tuning_StartFrequency;
                params.Last = FTVTuner_FM_Tuning_StopFrequency;
                params.Step = FTVTuner_FM_Tuning_Step;
            }
        }
        // The finished thread is destroyed before its successor is created, so the two do not
        // exist side by side.
        TuneChannelsThread.reset();
        TuneChannelsThread = std::make_unique<TMWTuneChannelsThread>(this);
        // The parameters must be in place before Start, because the scan reads them as soon as the
        // thread runs.
        TuneChannelsThread->Params = std::move(params);
        TuneChannelsThread->Start();
    });
}

// Does not wait, so it can be called from inside the handler of a step. The step in progress is
// finished and the closing message is still sent; EndTuneChannels is the variant that waits.
void TMWPixhaul6::TVTuner_TuneChannels_Stop() { StopRequested = true; }

// Runs on the scan thread. Each value is tuned, measured and sent to the window, and a closing
// record follows. The settings come from the copy in the thread, so changes to the properties
// during a scan do not affect it.
void TMWPixhaul6::TVTunerTuneChannels_Main(TMWTuneChannelsThread& Thread) {
    const TMWTuneChannelsParams& p = Thread.Params;
    if (!p.Tuner) return;
    // False once the component let go of the scan from inside the handler of
    // this message: it is gone, and nothing of it may be touched any more.
    const auto send = [&](bool Signal, std::int32_t Channel, std::int32_t Frequency, std::int32_t Done) {
        // Without a handler the result is true, so the scan still tunes through its range, just
        // without messages.
        if (!p.Notify) return true;
        // One record is reused for the entire scan. Its contents are valid while the message is
        // being handled; a receiver that wants them later has to copy them.
        Thread.Record.SignalPresent = Signal;
        Thread.Record.Channel = Channel;
        Thread.Record.Frequency = Frequency;
        Thread.Record.Progress = Done;
        // SendMessageW returns only after the window's thread has handled the message, so the
        // record does not change under the handler. It is also why waiting for the scan from
        // inside that handler would block both threads, which EndTuneChannels avoids.
        win::SendMessageW(p.Window, kTuneChannelsMessage, 0, reinterpret_cast<win::LPARAM>(&Thread.Record));
        return !Thread.Terminated();
    };
    try {
        // In 64 bits, so a range up to the largest frequency cannot wrap; a
        // step of 0 or less scans nothing.
        for (std::int64_t value = p.First; p.Step > 0 && value <= p.Last && !StopRequested; value += p.Step) {
            // With First 100, Last 110 and Step 4 the loop tunes 100, 104 and 108 with progress 0,
            // 40 and 80. The end value is reached only when the step divides the range evenly.
            const auto channel = static_cast<win::LONG>(value);
            // A value that cannot be tuned is reported, but the step goes on: signal and frequency
            // are still read and sent. The error handler is called on the scan thread here, not on
            // the window's thread.
            if (win::FAILED(p.Tuner->put_Channel(channel, win::AMTUNER_SUBCHAN_DEFAULT, win::AMTUNER_SUBCHAN_DEFAULT)))
                OnErrorS((p.FMRadio ? u"Unable to tune FM channel: " : u"Unable to tune TV channel: ") +
                         Decimal(value));
            // Both start at 0, so a failing call counts as no signal or as frequency 0 and nothing
            // is carried over from the previous step.
            win::LONG signal = 0, frequency = 0;
            p.Tuner->SignalPresent(&signal);
            // For FM radio the audio frequency is the one reported, for television the video
            // frequency.
            if (p.FMRadio)
                p.Tuner->get_AudioFrequency(&frequency);
            else
                p.Tuner->get_VideoFrequency(&frequency);
            // On false the scan must leave at once: even the loop condition reads StopRequested, a
            // member of the component that may be gone. The closing record is skipped in this
            // case.
            if (!send(signal > 0, channel, frequency, Progress(value, p.First, p.Last))) return;
        }
        // Marks the end of the scan, whether the range is finished, was empty or was stopped. The
        // receiver should go by the -1 in Channel and Frequency, not by the progress, since the
        // last regular step can report 100 as well.
        send(false, -1, -1, 100);
    } catch (...) {
        // No closing record is sent after an exception, so a handler that waits for the -1 does
        // not get it in this case.
        OnErrorS(u"Unable to tune TV channels.");
    }
}

win::WideString TMWPixhaul6::Video_CaptureDevice_TV_Tuner_Name() {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        // IdleDeviceQuery comes first, and QuerySource is looked at only if it succeeded. A device
        // without a tuner gives an empty name, the same result as a failed query.
        if (!IdleDeviceQuery() || !QuerySource->TVTuner || !QuerySource->TVTunerFilter) return {};
        return QuerySource->TVTunerFilter->FriendlyName;
    });
}

}  // namespace pixhaul
