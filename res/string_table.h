// The numbered texts (101-127) by identifier and language.
#pragma once

namespace brellow {

enum class Language { English, Japanese };

// nullptr for an identifier that is not in the table.
const char* LoadStringText(unsigned id, Language language = Language::English);

}  // namespace brellow
