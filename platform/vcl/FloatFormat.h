// The framework's decimal separator and the float conversions that honour
// it. The separator is the framework's own process-wide setting ('.' or
// ','); the C library's locale is never consulted or changed.
//
// Thread contract: any thread; the separator is atomic.
#pragma once

#include "platform/vcl/SysUtils.h"
#include "platform/win32/WinTypes.h"

namespace win {

// '.' until changed.
char DecimalSeparator();
// Takes '.' or ','; any other character is ignored.
void set_DecimalSeparator(char Value);

// The shortest general form with up to 15 significant digits: "0.5", "-12",
// "1E15", "1.5E-5" (scientific below 1E-4 and from 1E15); "NAN", "INF",
// "-INF".
AnsiString FloatToStr(Extended Value);
// Parses an optionally signed decimal number with the current separator and
// an optional exponent, surrounded by optional blanks; EConvertError
// "'<text>' is not a valid floating point value" otherwise.
Extended StrToFloat(const AnsiString& S);
bool TryStrToFloat(const AnsiString& S, Extended& Value);

}  // namespace win
