#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace sortivo {

// HMAC_DRBG with SHA-256, as NIST SP 800-90A Rev. 1 (section 10.1.2) defines
// it: instantiate, then generate, without prediction resistance and without
// reseeding. The HMAC comes from Nettle.
//
// The entropy input is taken whatever its length: here it is a public value,
// so there is no secrecy to measure and no minimum to enforce.
class HmacDrbgSha256 {
  public:
    static constexpr size_t kOutputBytes = 32;          // outlen: one SHA-256 block
    static constexpr size_t kMaxRequestBytes = 1 << 16; // 2^19 bits per request
    static constexpr uint64_t kReseedInterval = uint64_t{1} << 48;

    // Instantiate_algorithm(entropy_input, nonce, personalization_string).
    HmacDrbgSha256(std::string_view entropyInput, std::string_view nonce, std::string_view personalization);
    ~HmacDrbgSha256();
    HmacDrbgSha256(const HmacDrbgSha256&) = delete;
    HmacDrbgSha256& operator=(const HmacDrbgSha256&) = delete;

    // Generate_algorithm: `bytes` pseudorandom bytes into out, one request.
    // Throws std::invalid_argument beyond kMaxRequestBytes, and sortivo::Error
    // once the reseed interval is spent (no reseed is defined here).
    void Generate(unsigned char* out, size_t bytes, std::string_view additionalInput = {});

  private:
    // HMAC_DRBG_Update with provided_data = the concatenation of the parts.
    void Update(std::initializer_list<std::string_view> provided);
    // out = HMAC(key_, the parts in order); `rekey` when key_ changed since
    // the last call.
    void Mac(bool rekey, std::initializer_list<std::string_view> parts, unsigned char* out);

    struct Context;
    Context* context_;
    unsigned char key_[kOutputBytes];
    unsigned char value_[kOutputBytes];
    uint64_t reseedCounter_ = 1;
};

} // namespace sortivo
