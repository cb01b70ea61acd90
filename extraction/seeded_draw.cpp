/*
 * Draws winners and their replacements, either reproducibly from a seed or from a live random
 * source. The seeded functions build a fresh SeededRandomSource from the seed, the list's
 * fingerprint and the repeats rule, so equal inputs give equal picks. DrawSession instead keeps a
 * Tape of the values its source gave, so that it can rewind and run the same draw with one pick
 * more. In both, replacements are appended after the first k picks, and a rank is a position in
 * that growing list, counted from 1.
 */
#include "extraction/seeded_draw.h"

#include "extraction/draw.h"
#include "extraction/random_source.h"
#include "textio/error.h"

#include <algorithm>
#include <limits>

namespace sortivo {

// These texts go into the generator's starting state, so the two modes get different streams from
// the same seed and fingerprint. Changing a single character changes the result of every seeded
// draw.
std::string_view SeededDrawPersonalization(bool allowDuplicates) {
    return allowDuplicates ? "Sortivo seeded draw v1, repeats allowed" : "Sortivo seeded draw v1, no repeats";
}

namespace {

// Runs inside the initializer list, so an empty seed is refused before the generator is built.
// Length is not checked here; that is left to SeedRefusal.
std::string_view CheckedSeed(std::string_view seed) {
    if (seed.empty())
        throw Error(std::string(kEmptySeedMessage));
    return seed;
}

std::string_view View(const Sha256Digest& digest) {
    return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

} // namespace

SeededRandomSource::SeededRandomSource(std::string_view seed, const Sha256Digest& fingerprint,
                                       bool allowDuplicates)
    : drbg_(CheckedSeed(seed), View(fingerprint), SeededDrawPersonalization(allowDuplicates)) {}

uint32_t SeededRandomSource::Next32() {
    // The test is for equality and used_ moves in steps of 4, so kRequestBytes must be a multiple
    // of 4. The size of a request is also part of the result: Generate updates its state after
    // each call, so another size would give another stream.
    if (used_ == kRequestBytes) {
        drbg_.Generate(buffer_, kRequestBytes);
        used_ = 0;
    }
    const unsigned char* p = buffer_ + used_;
    used_ += 4;
    // The first byte is the highest whatever the machine's byte order, so the bytes 00 00 01 02
    // give 258 everywhere.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

std::vector<uint32_t> SeededDraw(std::string_view seed, const Sha256Digest& fingerprint, size_t n,
                                 uint32_t count, bool allowDuplicates) {
    if (const std::string_view refusal = ExtractionRefusal(n, count, allowDuplicates); !refusal.empty())
        throw Error(std::string(refusal));
    SeededRandomSource source(seed, fingerprint, allowDuplicates);
    return DrawWinners(source, n, count, allowDuplicates);
}

std::string_view SeedRefusal(std::string_view seed) {
    if (seed.empty())
        return kEmptySeedMessage;
    if (seed.size() > kMaxSeedBytes)
        return kLongSeedMessage;
    return {};
}

namespace {

// With repeats, a replacement is the next pick that is not the competitor
// being replaced.
uint32_t PickOtherThan(RandomSource& source, size_t n, uint32_t replaced) {
    // With a single competitor, who is also the one replaced, the loop below would never end.
    if (n < 2)
        throw Error(std::string(kNobodyLeftMessage));
    uint32_t pick;
    // Rejected picks still use up values of the stream, so anyone repeating the draw must discard
    // them in the same way.
    do
        pick = DrawIndex(source, static_cast<uint32_t>(n));
    while (pick == replaced);
    return pick;
}

} // namespace

std::vector<uint32_t> SeededDrawWithReplacements(std::string_view seed, const Sha256Digest& fingerprint,
                                                 size_t n, uint32_t k, bool allowDuplicates,
                                                 const std::vector<uint32_t>& replacedRanks) {
    // Subtracting k from the limit keeps the comparison from wrapping, and makes the sum below fit
    // in 32 bits.
    if (replacedRanks.size() > std::numeric_limits<uint32_t>::max() - k)
        throw Error(std::string(kNobodyLeftMessage));
    const auto count = static_cast<uint32_t>(k + replacedRanks.size());
    if (!allowDuplicates) {
        if (count > n)
            throw Error(std::string(kNobodyLeftMessage));
        // Without repeats the replacements are simply the last picks of one longer draw: k = 3
        // with two ranks draws 5, and the last two replace. Only the number of ranks matters on
        // this path.
        return SeededDraw(seed, fingerprint, n, count, false);
    }
    if (const std::string_view refusal = ExtractionRefusal(n, k, true); !refusal.empty())
        throw Error(std::string(refusal));
    SeededRandomSource source(seed, fingerprint, true);
    std::vector<uint32_t> picks = DrawWinners(source, n, k, true);
    picks.reserve(count);
    for (const uint32_t rank : replacedRanks) {
        // The bound is the current length of picks, so a replacement can itself be replaced: with
        // k = 3, rank 4 is valid once the first replacement has been added.
        if (rank == 0 || rank > picks.size())
            throw Error("There is no winner on this line");
        picks.push_back(PickOtherThan(source, n, picks[rank - 1]));
    }
    return picks;
}

std::vector<uint32_t> SeededTicketDrawWithReplacements(std::string_view seed, const Sha256Digest& fingerprint,
                                                       const std::vector<uint64_t>& tickets, uint32_t k,
                                                       bool allowDuplicates,
                                                       const std::vector<uint32_t>& replacedRanks) {
    const size_t n = tickets.size();
    if (replacedRanks.size() > std::numeric_limits<uint32_t>::max() - k)
        throw Error(std::string(kNobodyLeftMessage));
    const auto count = static_cast<uint32_t>(k + replacedRanks.size());
    if (!allowDuplicates && count > n)
        throw Error(std::string(kNobodyLeftMessage));
    if (const std::string_view refusal = ExtractionRefusal(n, k, allowDuplicates); !refusal.empty())
        throw Error(std::string(refusal));
    SeededRandomSource source(seed, fingerprint, allowDuplicates);
    // As in the draw without tickets, one longer draw covers winners and replacements when nobody
    // may win twice.
    if (!allowDuplicates)
        return DrawTicketWinners(source, tickets, count, false);
    std::vector<uint32_t> picks = DrawTicketWinners(source, tickets, k, true);
    const TicketRanges ranges(tickets);
    picks.reserve(count);
    for (const uint32_t rank : replacedRanks) {
        if (rank == 0 || rank > picks.size())
            throw Error("There is no winner on this line");
        // Picks among the tickets of everyone but the replaced competitor, so no loop over
        // rejected picks is needed here.
        picks.push_back(ranges.DrawOtherThan(source, picks[rank - 1]));
    }
    return picks;
}

// Replays recorded values first and asks the live source only past their end, recording what it
// gives. After a rewind a draw therefore sees the same values as before and then continues with
// new ones.
uint32_t DrawSession::Tape::Next32() {
    if (next_ == values_.size())
        values_.push_back(live_->Next32());
    return values_[next_++];
}

DrawSession::DrawSession(std::shared_ptr<RandomSource> source, size_t n, uint32_t k, bool allowDuplicates)
    : tape_(std::move(source)), totalTickets_(n), n_(n), k_(k), allowDuplicates_(allowDuplicates) {
    picks_ = Draw(k);
    isReplaced_.assign(picks_.size(), false);
}

DrawSession::DrawSession(std::shared_ptr<RandomSource> source, std::vector<uint64_t> tickets, uint32_t k,
                         bool allowDuplicates, TicketDraw rule)
    : DrawSession(std::move(source), std::make_shared<const std::vector<uint64_t>>(std::move(tickets)), k,
                  allowDuplicates, rule) {}

DrawSession::DrawSession(std::shared_ptr<RandomSource> source,
                         std::shared_ptr<const std::vector<uint64_t>> tickets, uint32_t k,
                         bool allowDuplicates, TicketDraw rule)
    : tape_(std::move(source)), tickets_(std::move(tickets)), totalTickets_(tickets_->size()), rule_(rule),
      n_(tickets_->size()), k_(k), allowDuplicates_(allowDuplicates) {
    // Tickets of one each give everybody the same chance, so the list is swapped for an empty one
    // and the session follows the path without tickets. This has to happen before ranges_ is built
    // and before Draw, which both depend on that choice.
    if (std::all_of(tickets_->begin(), tickets_->end(), [](uint64_t t) { return t == 1; }))
        tickets_ = std::make_shared<const std::vector<uint64_t>>(); // one each: an ordinary draw
    if (ByTickets() && allowDuplicates_)
        ranges_ = std::make_shared<const TicketRanges>(*tickets_);
    picks_ = Draw(k);
    isReplaced_.assign(picks_.size(), false);
}

// Reads from the tape's current position and does not rewind it; a caller that wants the same
// picks again must rewind first.
std::vector<uint32_t> DrawSession::Draw(uint32_t count) {
    if (!ByTickets())
        return DrawWinners(tape_, n_, count, allowDuplicates_);
    if (rule_ == TicketDraw::System)
        return DrawTicketWinnersFast(tape_, *tickets_, count, allowDuplicates_);
    if (ranges_) {
        // This branch makes its picks itself, so it has to check the request itself before
        // allocating room for count picks.
        if (const std::string_view refusal = ExtractionRefusal(n_, count, true); !refusal.empty())
            throw Error(std::string(refusal));
        std::vector<uint32_t> picks(count);
        for (uint32_t& pick : picks)
            pick = ranges_->Draw(tape_);
        return picks;
    }
    return DrawTicketWinners(tape_, *tickets_, count, allowDuplicates_);
}

// The order matters: the rank must be known to be in range before isReplaced_ is indexed with rank
// - 1.
std::string_view DrawSession::ReplaceRefusal(size_t rank) const {
    if (rank == 0 || rank > picks_.size())
        return "There is no winner on this line";
    if (isReplaced_[rank - 1])
        return kAlreadyReplacedMessage;
    // Without repeats each pick, replaced or not, uses up one competitor. With n = 5 and k = 3,
    // two replacements are possible and a third is refused.
    if (!allowDuplicates_ && picks_.size() >= n_)
        return kNobodyLeftMessage;
    if (allowDuplicates_ && n_ < 2)
        return kNobodyLeftMessage; // nobody but the winner being replaced
    if (picks_.size() >= std::numeric_limits<uint32_t>::max())
        return kNobodyLeftMessage;
    return {};
}

// The lists change only once a new pick is in hand, so if the random source throws, the winners
// and their marks stay as they were.
uint32_t DrawSession::Replace(size_t rank) {
    if (const std::string_view refusal = ReplaceRefusal(rank); !refusal.empty())
        throw Error(std::string(refusal));
    if (allowDuplicates_ && ranges_) {
        // One pick among everybody else's tickets: a competitor who holds
        // nearly all of them would make drawing until someone else comes up
        // take for ever.
        picks_.push_back(ranges_->DrawOtherThan(tape_, picks_[rank - 1]));
    } else if (allowDuplicates_) {
        // The next picks of the stream, until one is not the competitor being
        // replaced: with repeats a replacement never gives the prize back.
        picks_.push_back(PickOtherThan(tape_, n_, picks_[rank - 1]));
    } else {
        // The same algorithm over the same stream with one pick more: the
        // first picks come out as before and the last one is the replacement.
        tape_.Rewind();
        // ReplaceRefusal has already turned away a list of the largest 32-bit size, so adding one
        // cannot overflow the cast.
        const std::vector<uint32_t> again = Draw(static_cast<uint32_t>(picks_.size() + 1));
        picks_.push_back(again.back());
    }
    replaced_.push_back(static_cast<uint32_t>(rank));
    isReplaced_[rank - 1] = true;
    // isReplaced_ must stay as long as picks_. The new winner starts unmarked and can be replaced
    // later under its own rank.
    isReplaced_.push_back(false);
    return picks_.back();
}

} // namespace sortivo
