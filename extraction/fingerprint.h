#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 from Nettle, fed in pieces.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    Sha256Digest Final();

  private:
    struct Context;
    Context* context_;
};

// Lower-case hexadecimal, 64 digits.
std::string DigestToHex(const Sha256Digest& digest);
// 64 hexadecimal digits in either case, nothing else; nullopt otherwise.
std::optional<Sha256Digest> DigestFromHex(std::string_view hex);

// The competitor fingerprint: SHA-256 over the pool's names in order, each
// followed by CR LF. These are the bytes of the pool saved with both patterns
// empty (the names-only list), so `sha256sum` on that file gives the same value.
class FingerprintBuilder {
  public:
    void Add(std::string_view name);
    // A line of the ticket list instead: the tickets in plain decimal, one
    // space, the name, CR LF.
    void AddTickets(uint64_t tickets, std::string_view name);
    Sha256Digest Finish();

  private:
    void Flush();

    Sha256 hash_;
    std::string buffer_; // names are gathered so the hash is fed in large blocks
};

template <class NameAt> Sha256Digest CompetitorFingerprint(size_t n, NameAt&& nameAt) {
    FingerprintBuilder builder;
    for (size_t i = 0; i < n; ++i)
        builder.Add(std::string_view(nameAt(i)));
    return builder.Finish();
}

Sha256Digest CompetitorFingerprint(const std::vector<std::string>& names);

// The fingerprint of a draw by tickets: SHA-256 over the ticket list, each
// competitor's line "tickets name" ended by CR LF (ticketsAt(i) >= 1).
template <class NameAt, class TicketsAt>
Sha256Digest TicketListFingerprint(size_t n, NameAt&& nameAt, TicketsAt&& ticketsAt) {
    FingerprintBuilder builder;
    for (size_t i = 0; i < n; ++i)
        builder.AddTickets(ticketsAt(i), std::string_view(nameAt(i)));
    return builder.Finish();
}

// A ticket list's line for one competitor, without its line end.
std::string TicketLine(uint64_t tickets, std::string_view name);

// A names-only list as read from a file, for a check.
struct NameList {
    std::vector<std::string> names;
    std::vector<uint64_t> tickets; // a ticket list's counts, in order; empty for a names-only list
    Sha256Digest fileDigest{};     // SHA-256 of the file's bytes exactly as given
    bool complete = true;          // false: the file holds more names than were read
};

// The longest name a names-only list may hold when it is checked.
inline constexpr size_t kMaxListNameBytes = size_t{16} << 20;

// The names of a names-only list: every line of the file at path is one name
// (a line ends at CR LF, LF or CR; a last line without a line end counts),
// nothing dropped or merged. The file is read in pieces and every byte of it
// must belong to a name or a line end: a 0x1A anywhere, which some readers
// take as the end of the text, and a line longer than kMaxListNameBytes are
// refused. Reading stops once more than maxNames names are read (`complete`
// is then false). Throws sortivo::Error with what was refused, or on a file
// failure.
NameList ReadNameList(const std::string& path, size_t maxNames = SIZE_MAX);

// The same for a ticket list (record format 3): every line must be a count of
// tickets (plain decimal, at least 1, no leading zero), one space and the
// name, and the counts add up to at most 2^63 - 1; `names` holds the names and
// `tickets` the counts. Throws sortivo::Error naming the first line that is
// not such a line.
NameList ReadTicketList(const std::string& path, size_t maxNames = SIZE_MAX);

} // namespace sortivo
