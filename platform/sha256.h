// SHA-256 of a stream of bytes, by the platform's own code: OpenSSL's
// libcrypto on Linux (the processor's SHA instructions where it has them),
// CryptoAPI's AES provider on Windows (there from Windows 5.1 SP3).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/win32_types.h"

namespace brellow {

// A running SHA-256, by the platform's own code.
class Sha256 {
public:
    Sha256();  // ready to take data; Valid() false when the platform refused,
               // and once the sum has ended or failed
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool Valid() const;
    void Update(const BYTE* data, std::size_t length);
    // Ends the sum; the 64 lowercase hex digits, or "" when it failed.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brellow
