// SHA-256 through libcrypto's EVP interface, which picks the processor's SHA
// or vector instructions at run time.
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace brellow {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool ok = false;  // false once any step failed: the sum is lost for good
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->ok = state_->context != nullptr &&
                 EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Valid() const { return state_->ok; }

void Sha256::Update(const BYTE* data, std::size_t length) {
    if (state_->ok && length != 0)
        state_->ok = EVP_DigestUpdate(state_->context, data, length) == 1;
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = state_->ok && EVP_DigestFinal_ex(state_->context, digest, &length) == 1 &&
                    length == 32;
    // The context is finished either way: no more data makes a sum.
    state_->ok = false;
    if (!ok) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

}  // namespace brellow
