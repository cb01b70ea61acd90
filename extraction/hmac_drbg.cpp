#include "extraction/hmac_drbg.h"

#include "textio/error.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sortivo {

namespace {

[[noreturn]] void ThrowMacFailure() {
    throw Error("The HMAC library failed");
}

std::string_view View(const unsigned char* bytes, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

struct HmacDrbgSha256::Context {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    ~Context() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

HmacDrbgSha256::HmacDrbgSha256(std::string_view entropyInput, std::string_view nonce,
                               std::string_view personalization)
    : context_(new Context) {
    try {
        context_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        context_->ctx = context_->mac ? EVP_MAC_CTX_new(context_->mac) : nullptr;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!context_->ctx || EVP_MAC_CTX_set_params(context_->ctx, params) != 1)
            ThrowMacFailure();
        // Key = 0x00 00...00, V = 0x01 01...01, then update with the seed material.
        std::memset(key_, 0x00, sizeof key_);
        std::memset(value_, 0x01, sizeof value_);
        Update({entropyInput, nonce, personalization});
    } catch (...) {
        delete context_;
        throw;
    }
    reseedCounter_ = 1;
}

HmacDrbgSha256::~HmacDrbgSha256() {
    delete context_;
}

void HmacDrbgSha256::Mac(bool rekey, std::initializer_list<std::string_view> parts, unsigned char* out) {
    // A null key re-initialises with the key already set, which spares the
    // key schedule for the run of HMACs under one key in Generate.
    EVP_MAC_CTX* ctx = context_->ctx;
    if (EVP_MAC_init(ctx, rekey ? key_ : nullptr, rekey ? sizeof key_ : 0, nullptr) != 1)
        ThrowMacFailure();
    for (const std::string_view part : parts)
        if (!part.empty() &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part.data()), part.size()) != 1)
            ThrowMacFailure();
    size_t length = 0;
    if (EVP_MAC_final(ctx, out, &length, kOutputBytes) != 1 || length != kOutputBytes)
        ThrowMacFailure();
}

void HmacDrbgSha256::Update(std::initializer_list<std::string_view> provided) {
    static constexpr unsigned char kZero = 0x00, kOne = 0x01;
    const bool empty =
        std::all_of(provided.begin(), provided.end(), [](std::string_view p) { return p.empty(); });
    for (const unsigned char separator : {kZero, kOne}) {
        // K = HMAC(K, V || separator || provided_data); V = HMAC(K, V)
        unsigned char key[kOutputBytes];
        const std::string_view value = View(value_, sizeof value_);
        const std::string_view sep = View(&separator, 1);
        const auto at = [&provided](size_t i) {
            return i < provided.size() ? provided.begin()[i] : std::string_view();
        };
        Mac(true, {value, sep, at(0), at(1), at(2)}, key);
        std::memcpy(key_, key, sizeof key_);
        Mac(true, {value}, value_);
        if (empty)
            return; // with no provided_data the update stops after the first round
    }
}

void HmacDrbgSha256::Generate(unsigned char* out, size_t bytes, std::string_view additionalInput) {
    if (bytes > kMaxRequestBytes)
        throw std::invalid_argument("HmacDrbgSha256: request too large");
    if (reseedCounter_ > kReseedInterval)
        throw Error("The draw's generator needs a reseed it cannot have");
    if (!additionalInput.empty())
        Update({additionalInput});
    bool rekey = true; // the key last set in the context may not be key_
    for (size_t done = 0; done < bytes; done += kOutputBytes) {
        // V = HMAC(K, V); the output is the leftmost bytes of V, V, ...
        Mac(rekey, {View(value_, sizeof value_)}, value_);
        rekey = false;
        std::memcpy(out + done, value_, std::min(kOutputBytes, bytes - done));
    }
    Update({additionalInput});
    ++reseedCounter_;
}

} // namespace sortivo
