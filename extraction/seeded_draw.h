#pragma once

#include "extraction/fingerprint.h"
#include "extraction/hmac_drbg.h"
#include "extraction/random_source.h"
#include "extraction/ticket_draw.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sortivo {

inline constexpr std::string_view kEmptySeedMessage = "Type the public value that decides the draw";
inline constexpr std::string_view kNobodyLeftMessage =
    "Nobody is left to draw: every competitor has been drawn";
inline constexpr std::string_view kAlreadyReplacedMessage = "This winner has already been replaced";
// The longest seed a draw takes: far more than any public value needs.
inline constexpr size_t kMaxSeedBytes = 4096;
inline constexpr std::string_view kLongSeedMessage =
    "The seed is longer than 4096 bytes: it is not cut, so announce a shorter public value";

// Why a draw cannot be made from this seed (empty, or longer than
// kMaxSeedBytes), or empty when it can.
std::string_view SeedRefusal(std::string_view seed);

// The personalization string of a seeded draw: a fixed, versioned label with
// the repeat mode, so a draw with repeats and one without never share a stream.
std::string_view SeededDrawPersonalization(bool allowDuplicates);

// The random stream of a draw from a public seed: an HMAC_DRBG (SHA-256)
// instantiated with the seed text's bytes as entropy input, the 32 bytes of
// the competitor fingerprint as nonce and SeededDrawPersonalization as
// personalization string. It is read in requests of kRequestBytes bytes with
// no additional input; each 32-bit value is the next four bytes, the first
// one the most significant. Throws sortivo::Error for an empty seed.
class SeededRandomSource final : public RandomSource {
  public:
    static constexpr size_t kRequestBytes = 4096;

    SeededRandomSource(std::string_view seed, const Sha256Digest& fingerprint, bool allowDuplicates);
    uint32_t Next32() override;

  private:
    HmacDrbgSha256 drbg_;
    unsigned char buffer_[kRequestBytes];
    size_t used_ = kRequestBytes;
};

// The first `count` picks of the seeded draw over a pool of n: DrawWinners on
// a fresh SeededRandomSource. Without repeats the picks are the start of one
// order of the whole pool (count <= n); with repeats, independent picks.
// Throws sortivo::Error with the refusal message, or for an empty seed.
std::vector<uint32_t> SeededDraw(std::string_view seed, const Sha256Digest& fingerprint, size_t n,
                                 uint32_t count, bool allowDuplicates);

// The picks of a seeded draw of k winners followed by the replacements of
// lines replacedRanks (from 1, each below its own line's number), in order,
// as DrawSession makes them. Throws sortivo::Error as SeededDraw does, and
// with kNobodyLeftMessage when a replacement cannot be drawn.
std::vector<uint32_t> SeededDrawWithReplacements(std::string_view seed, const Sha256Digest& fingerprint,
                                                 size_t n, uint32_t k, bool allowDuplicates,
                                                 const std::vector<uint32_t>& replacedRanks);

// The same for a draw by tickets (record format 3): competitor c holds
// tickets[c] >= 1 tickets, and the draw is DrawTicketWinners's; with repeats
// each replacement is TicketRanges::DrawOtherThan's single pick.
std::vector<uint32_t> SeededTicketDrawWithReplacements(std::string_view seed, const Sha256Digest& fingerprint,
                                                       const std::vector<uint64_t>& tickets, uint32_t k,
                                                       bool allowDuplicates,
                                                       const std::vector<uint32_t>& replacedRanks);

// A finished draw that can go on: its picks are the k winners, then one
// replacement per call to Replace. A replacement continues the same random
// stream. Without repeats it is the pick a draw of one more winner would have
// made last; with repeats it is the next pick of the stream that is not the
// competitor being replaced (so nobody replaces themselves).
class DrawSession {
  public:
    // Draws k winners from `source`, which the session keeps for its
    // replacements (and may share with later draws). Throws sortivo::Error
    // with the refusal message as DrawWinners does, or any failure of the
    // source.
    DrawSession(std::shared_ptr<RandomSource> source, size_t n, uint32_t k, bool allowDuplicates);
    // A draw by tickets: competitor c holds tickets[c]; DrawTicketWinners's
    // draw, or for the system source (`rule` System) DrawTicketWinnersFast's.
    // One ticket each is the draw above, as a draw over tickets.size().
    DrawSession(std::shared_ptr<RandomSource> source, std::vector<uint64_t> tickets, uint32_t k,
                bool allowDuplicates, TicketDraw rule = TicketDraw::Replayable);
    // The same with tickets shared (CompetitorPool::SharedTickets), not copied.
    DrawSession(std::shared_ptr<RandomSource> source, std::shared_ptr<const std::vector<uint64_t>> tickets,
                uint32_t k, bool allowDuplicates, TicketDraw rule = TicketDraw::Replayable);

    size_t PoolSize() const { return n_; }
    uint32_t WinnersAsked() const { return k_; }
    bool AllowDuplicates() const { return allowDuplicates_; }
    // Whether the draw is by tickets, and each competitor's (empty: one each).
    bool ByTickets() const { return !tickets_->empty(); }
    const std::vector<uint64_t>& Tickets() const { return *tickets_; }
    uint64_t TotalTickets() const {
        return ranges_ ? ranges_->Total() : ByTickets() ? TotalOf(*tickets_) : totalTickets_;
    }
    // Pool indices in draw order: the winners, then the replacements.
    const std::vector<uint32_t>& Picks() const { return picks_; }
    // For each replacement in order, the rank (from 1) of the line it replaces.
    const std::vector<uint32_t>& ReplacedRanks() const { return replaced_; }

    // Why line `rank` (from 1) cannot be replaced now, or empty when it can.
    std::string_view ReplaceRefusal(size_t rank) const;
    // Draws the replacement for line `rank` and returns its pool index. Throws
    // sortivo::Error with the refusal message when it cannot be replaced.
    uint32_t Replace(size_t rank);

  private:
    // The draw's stream, kept from the start, so the draw can be run again
    // with one pick more and the same values in front.
    class Tape final : public RandomSource {
      public:
        explicit Tape(std::shared_ptr<RandomSource> live) : live_(std::move(live)) {}
        uint32_t Next32() override;
        void Rewind() { next_ = 0; }

      private:
        std::shared_ptr<RandomSource> live_;
        std::vector<uint32_t> values_;
        size_t next_ = 0;
    };

    // The draw's picks of `count`, from the tape as it stands.
    std::vector<uint32_t> Draw(uint32_t count);

    Tape tape_;
    std::shared_ptr<const std::vector<uint64_t>> tickets_ =
        std::make_shared<const std::vector<uint64_t>>(); // never null; empty: one each
    std::shared_ptr<const TicketRanges> ranges_;         // a draw by tickets with repeats
    uint64_t totalTickets_ = 0;
    TicketDraw rule_ = TicketDraw::Replayable;
    size_t n_;
    uint32_t k_;
    bool allowDuplicates_;
    std::vector<uint32_t> picks_;
    std::vector<uint32_t> replaced_;
    std::vector<bool> isReplaced_; // per line
};

} // namespace sortivo
