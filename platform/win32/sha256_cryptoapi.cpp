// SHA-256 through CryptoAPI. The AES provider type is the one that knows
// CALG_SHA_256 (from Windows 5.1 SP3 on); a verify-only context needs no key
// container, so it works for any user and leaves nothing behind.
// The headers show CALG_SHA_256 from Windows 5.1 SP3 on, the first release
// that has it; the rest of the program keeps to plain 5.1.
#define NTDDI_VERSION 0x05010300  // NTDDI_WINXPSP3
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

#include "platform/sha256.h"

namespace brellow {

struct Sha256::State {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool ok = false;  // false once any step failed: the sum is lost for good
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.ok = ::CryptAcquireContextW(&s.provider, nullptr, nullptr, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT) &&
           ::CryptCreateHash(s.provider, CALG_SHA_256, 0, 0, &s.hash);
}

Sha256::~Sha256() {
    if (state_->hash != 0) ::CryptDestroyHash(state_->hash);
    if (state_->provider != 0) ::CryptReleaseContext(state_->provider, 0);
}

bool Sha256::Valid() const { return state_->ok; }

void Sha256::Update(const BYTE* data, std::size_t length) {
    // CryptHashData takes a DWORD length: a larger buffer goes in pieces.
    constexpr std::size_t kPiece = 0x40000000;
    while (state_->ok && length != 0) {
        const std::size_t piece = std::min(length, kPiece);
        state_->ok = ::CryptHashData(state_->hash, data, static_cast<::DWORD>(piece), 0);
        data += piece;
        length -= piece;
    }
}

std::string Sha256::HexDigest() {
    ::BYTE digest[32];
    ::DWORD length = sizeof digest;
    const bool ok = state_->ok &&
                    ::CryptGetHashParam(state_->hash, HP_HASHVAL, digest, &length, 0) &&
                    length == sizeof digest;
    // The hash is finished either way: no more data makes a sum.
    state_->ok = false;
    if (!ok) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (::BYTE byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace brellow
