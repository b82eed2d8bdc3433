// The file finder: whether a path exists, and the length of the file found.
#pragma once

#include "platform/storage_provider.h"

namespace brellow {

class CFileFind {
public:
    // Find-first: TRUE when something exists at the path.
    BOOL FindFile(LPCSTR path) {
        length_ = 0;
        found_ = path != nullptr && ActiveStorage().Find(path, &length_);
        return found_ ? 1 : 0;
    }
    // Find-next: there is never a second match for a plain path; the finder
    // keeps describing the one it found.
    BOOL FindNextFile() { return 0; }
    ULONGLONG GetLength() const { return found_ ? length_ : 0; }

private:
    bool found_ = false;
    ULONGLONG length_ = 0;
};

}  // namespace brellow
