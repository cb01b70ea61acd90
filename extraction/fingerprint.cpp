/*
 * Hashes lists of names, with or without ticket counts, and reads such lists back from files along
 * with a digest of their exact bytes. FingerprintBuilder gathers lines in a buffer and passes them
 * to Sha256 in large pieces until Finish flushes the rest and takes the digest. ReadNameList
 * hashes the same blocks it splits into lines, and ReadTicketList parses the lines it returns. A
 * file of the same lines, each ended by CR LF, thus has the builder's digest, while other line
 * ends give the same names but another digest.
 */
#include "extraction/fingerprint.h"

#include "textio/error.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <charconv>

namespace sortivo {

namespace {

constexpr size_t kFeedBlock = 1 << 16;

} // namespace

// The header only declares this type, so its users need no Nettle header. The constructor and
// destructor need its full definition and so must stay below it.
struct Sha256::Context {
    sha256_ctx ctx;
};

Sha256::Sha256() : context_(new Context) {
    sha256_init(&context_->ctx);
}

Sha256::~Sha256() {
    delete context_;
}

void Sha256::Update(std::string_view bytes) {
    sha256_update(&context_->ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

Sha256Digest Sha256::Final() {
    // Ties the array size in the header to Nettle's digest length, so that a mismatch fails to
    // compile.
    static_assert(std::tuple_size_v<Sha256Digest> == SHA256_DIGEST_SIZE);
    Sha256Digest digest{};
    sha256_digest(&context_->ctx, digest.size(), digest.data());
    return digest;
}

std::string DigestToHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    // The byte must be unsigned: as a negative char, 0xA7 would index before kDigits instead of
    // giving "a7".
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::optional<Sha256Digest> DigestFromHex(std::string_view hex) {
    Sha256Digest digest{};
    if (hex.size() != 2 * digest.size())
        return std::nullopt;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

// Names of kFeedBlock bytes or more go to the hash without being copied. The buffer is flushed
// first because it may hold earlier lines, or the count AddTickets has just put there, and the
// hash must see the bytes in order.
void FingerprintBuilder::Add(std::string_view name) {
    if (name.size() >= kFeedBlock) {
        Flush();
        hash_.Update(name);
    } else {
        buffer_.append(name);
    }
    buffer_.append("\r\n");
    if (buffer_.size() >= kFeedBlock)
        Flush();
}

void FingerprintBuilder::AddTickets(uint64_t tickets, std::string_view name) {
    // A uint64_t has at most 20 decimal digits, so to_chars cannot run out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, tickets).ptr;
    buffer_.append(digits, static_cast<size_t>(end - digits));
    buffer_ += ' ';
    Add(name);
}

std::string TicketLine(uint64_t tickets, std::string_view name) {
    std::string line = std::to_string(tickets);
    line += ' ';
    line += name;
    return line;
}

void FingerprintBuilder::Flush() {
    hash_.Update(buffer_);
    buffer_.clear();
}

Sha256Digest FingerprintBuilder::Finish() {
    Flush();
    return hash_.Final();
}

Sha256Digest CompetitorFingerprint(const std::vector<std::string>& names) {
    return CompetitorFingerprint(names.size(), [&names](size_t i) -> const std::string& { return names[i]; });
}

NameList ReadNameList(const std::string& path, size_t maxNames) {
    NameList list;
    const UniqueFd fd = detail::OpenForReading(path);
    std::string block(detail::kReadBlockSize, '\0');
    LineSplitter lines;
    Sha256 file;
    uint64_t offset = 0;
    size_t pending = 0; // bytes of the unfinished last line
    const auto onLine = [&](std::string_view line) {
        // One name beyond maxNames is kept on purpose: it shows that the file holds more. The test
        // is repeated here because a single block can bring many lines after the limit is passed.
        if (list.names.size() <= maxNames)
            list.names.emplace_back(line);
        pending = 0;
    };
    while (list.names.size() <= maxNames) {
        const size_t got = detail::ReadBlock(fd.get(), block.data(), block.size());
        if (got == 0)
            break;
        const std::string_view bytes(block.data(), got);
        // The position in the message counts from 1 over the whole file: index 4 in the first
        // block is reported as byte 5.
        if (const size_t eof = bytes.find('\x1a'); eof != std::string_view::npos)
            throw Error("The list holds the byte 0x1A (byte " + std::to_string(offset + eof + 1) +
                        " of the file): a names-only list never does, and some readers hide what follows it");
        file.Update(bytes);
        offset += got;
        lines.Feed(bytes, onLine);
        const size_t lastEnd = bytes.find_last_of("\r\n");
        // Without a line end in this block the unfinished line grows by the whole block; otherwise
        // only the bytes after the last line end count. With 10 bytes read and the last LF at
        // index 6, 10 - 6 - 1 = 3 are pending. Checking after each block stops an endless line
        // before it fills the memory.
        pending = lastEnd == std::string_view::npos ? pending + got : got - lastEnd - 1;
        if (pending > kMaxListNameBytes)
            throw Error("A line of the list is longer than " + std::to_string(kMaxListNameBytes) +
                        " bytes: this is not a names-only list");
    }
    // The rest of the file may be unread here, so fileDigest keeps its default value and must not
    // be compared with anything.
    if (list.names.size() > maxNames) {
        list.complete = false;
        return list;
    }
    // Finish can deliver a last line without a line end, and that line may be the one beyond
    // maxNames, so completeness is worked out again afterwards.
    lines.Finish(onLine);
    list.complete = list.names.size() <= maxNames;
    list.fileDigest = file.Final();
    return list;
}

NameList ReadTicketList(const std::string& path, size_t maxNames) {
    NameList list = ReadNameList(path, maxNames);
    constexpr uint64_t kMaxTickets = (uint64_t{1} << 63) - 1;
    uint64_t total = 0;
    list.tickets.reserve(list.names.size());
    for (size_t i = 0; i < list.names.size(); ++i) {
        std::string& line = list.names[i];
        const std::string where =
            "The list is not a ticket list: line " + std::to_string(i + 1) + " of the list";
        const size_t space = line.find(' ');
        const std::string_view count = std::string_view(line).substr(0, space);
        const bool digits = !count.empty() && std::all_of(count.begin(), count.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
        if (space == std::string::npos || !digits)
            throw Error(where + " does not start with a number of tickets and a space, as every line of a "
                                "ticket list does");
        if (count.front() == '0')
            throw Error(where + ": \"" + std::string(count) +
                        "\" tickets is not a plain decimal number of at least 1");
        uint64_t tickets = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), tickets);
        // Subtracting from the limit avoids the overflow that adding first could cause; total
        // never exceeds kMaxTickets, so the difference cannot wrap.
        if (error != std::errc() || end != count.data() + count.size() || tickets > kMaxTickets - total)
            throw Error(where + ": the tickets add up to more than 9223372036854775807, the most a ticket "
                                "list may hold");
        total += tickets;
        list.tickets.push_back(tickets);
        // Only the first space separates, so "3 Ann Lee" gives 3 tickets and the name "Ann Lee".
        // The erase comes last because count is a view into this string.
        line.erase(0, space + 1);
    }
    return list;
}

} // namespace sortivo
