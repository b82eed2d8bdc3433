// What the start-up hands the workers and both faces: the stop event's name,
// and the size options of the one command-line argument.
#pragma once

namespace brellow {

inline constexpr char kStopEventName[] = "Event_Brellow";

// Reads "MODE=ALL" or "SIZE=<n>" from g_szCommandArg into g_nSizeMode and
// g_ullSpecifiedSize.
void ReadCommandOptions();

}  // namespace brellow
