// The text conversions of wide_text.h under the dialogs' names, plus the
// resources the dialogs share for the life of the process. Included only by
// the files that see <windows.h>; this header itself needs none of it.
#pragma once

#include <string>

#include "platform/win32/wide_text.h"

namespace brellow::win_dialogs {

using win32::Narrow;
using win32::Wide;

// The module whose resources hold the templates, pictures and clips.
void* Module();
// Loaded once, never freed: controls may show them until the process ends.
// nullptr while the resource is missing. imageType 0: bitmap, 1: icon.
void* SharedImage(unsigned imageType, unsigned resourceId, int size = 0);

// The progress, animation and tooltip classes, registered once.
void InitControls();

// The window property that holds a dialog's one tooltip control.
inline constexpr wchar_t kTooltipProperty[] = L"brellow.tooltip";

}  // namespace brellow::win_dialogs
