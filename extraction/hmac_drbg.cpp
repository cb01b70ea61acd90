#include "extraction/hmac_drbg.h"

#include "textio/error.h"

#include <nettle/hmac.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sortivo {

namespace {

std::string_view View(const unsigned char* bytes, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

struct HmacDrbgSha256::Context {
    hmac_sha256_ctx ctx;
};

HmacDrbgSha256::HmacDrbgSha256(std::string_view entropyInput, std::string_view nonce,
                               std::string_view personalization)
    : context_(new Context) {
    static_assert(kOutputBytes == SHA256_DIGEST_SIZE);
    // Key = 0x00 00...00, V = 0x01 01...01, then update with the seed material.
    std::memset(key_, 0x00, sizeof key_);
    std::memset(value_, 0x01, sizeof value_);
    Update({entropyInput, nonce, personalization});
    reseedCounter_ = 1;
}

HmacDrbgSha256::~HmacDrbgSha256() {
    delete context_;
}

void HmacDrbgSha256::Mac(bool rekey, std::initializer_list<std::string_view> parts, unsigned char* out) {
    // A digest leaves the context keyed for the next message under the same
    // key, which spares the key schedule for the run of HMACs in Generate.
    hmac_sha256_ctx* ctx = &context_->ctx;
    if (rekey)
        hmac_sha256_set_key(ctx, sizeof key_, key_);
    for (const std::string_view part : parts)
        hmac_sha256_update(ctx, part.size(), reinterpret_cast<const uint8_t*>(part.data()));
    hmac_sha256_digest(ctx, kOutputBytes, out);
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
