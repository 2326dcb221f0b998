// The framework's message box, ShowMessage.
//
// There is no desktop here to show a box on: the text goes to the message
// handler. The default handler writes the text and a line end to standard
// error; a host (or a test) installs its own to show or capture the texts.
#pragma once

#include <functional>

#include "platform/win32/WinTypes.h"

namespace win {

using TShowMessageHandler = std::function<void(const WideString& Msg)>;

// Hands the text to the message handler and returns when it has done.
void ShowMessage(const WideString& Msg);

// Installs the handler ShowMessage calls from now on and returns the one it
// replaces; an empty handler puts the default back (the default is returned
// as an empty handler too).
//
// Thread contract: any thread may call both functions. The handler runs on
// the thread that calls ShowMessage, without a lock held, so it may itself
// replace the handler or show a message.
TShowMessageHandler SetShowMessageHandler(TShowMessageHandler Handler);

}  // namespace win
