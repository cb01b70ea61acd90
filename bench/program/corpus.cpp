/*
 * Writes large, realistic input files from a seed: forum threads with dated post headers and
 * message lines, and plain lists of distinct member names. A seeded generator drives the random
 * choices, and the name and text builders draw from it in sequence, so adding, removing or
 * reordering a draw changes everything generated after it. Finished lines collect in a memory
 * buffer that is written out in large blocks. A name registry keeps names unique and gives each an
 * index, which the thread writer uses to let earlier posters return. Write errors surface as
 * exceptions, the last of them when the file is closed, so both writers close it before they
 * return their figures.
 */
#include "corpus.h"

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sortivo::bench {
namespace {

// SplitMix64: tiny, fast, and the same stream on every platform and library,
// which std::uniform_*_distribution does not promise.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    // The state advances by a fixed odd step modulo 2^64, so it passes through all 2^64 values
    // before repeating. The shifts and multiplications scramble a copy; the state itself stays
    // unmixed.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1 and needs n above 0, as the remainder by zero is undefined. It uses up
    // exactly one draw.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    // The top 53 bits, as many as a double holds exactly, are scaled to a value from 0 up to but
    // not including 1. A p of 0 is therefore never met and a p of 1 always is.
    bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
    // Returns a reference into the table, with equal chances for each entry.
    template <class T, size_t N> const T& Pick(const std::array<T, N>& items) { return items[Below(N)]; }

  private:
    uint64_t state_;
};

// A thread of a million posts by ~630,000 members is what a big giveaway
// export looks like: most posters show up once, a few hundred post all the time.
constexpr double kNewcomerShare = 0.63;

// The size given for a table must match its strings. Too many won't compile, but too few leave
// empty entries at the end that Pick can return.
constexpr std::array<std::string_view, 72> kGiven = {
    "mario",  "luca",   "giulia", "anna",  "marco", "sara",   "paolo", "elena",  "andrea",
    "chiara", "john",   "mike",   "sarah", "emma",  "david",  "laura", "peter",  "kate",
    "tom",    "lisa",   "hans",   "greta", "klaus", "pierre", "marie", "ahmed",  "fatima",
    "yuki",   "kenji",  "olga",   "ivan",  "nico",  "fede",   "vale",  "robi",   "dani",
    "max",    "leo",    "tina",   "sofi",  "gabri", "simo",   "franz", "heidi",  "carlos",
    "lucia",  "pablo",  "rosa",   "piotr", "kasia", "jürgen", "zoë",   "josé",   "françois",
    "søren",  "łukasz", "björn",  "inés",  "chloé", "anaïs",  "renée", "mikaël", "олег",
    "анна",   "νίκος",  "さくら", "小明",  "ömer",  "çağla",  "jiří",  "ágnes",  "þór"};

constexpr std::array<std::string_view, 48> kSurnames = {
    "rossi",   "bianchi",  "ferrari",   "russo",    "romano", "gallo",   "costa",  "fontana",
    "conti",   "esposito", "smith",     "jones",    "brown",  "taylor",  "wilson", "miller",
    "schmidt", "weber",    "wagner",    "dubois",   "martin", "bernard", "lopez",  "perez",
    "nowak",   "kowalski", "ivanov",    "petrov",   "tanaka", "suzuki",  "obrien", "jensen",
    "nielsen", "larsen",   "andersson", "virtanen", "silva",  "santos",  "müller", "garcía",
    "novák",   "śliwa",    "lefèvre",   "størmer",  "içöz",   "петров",  "山田",   "δήμου"};

constexpr std::array<std::string_view, 64> kWords = {
    "dark",  "wolf",   "pixel",  "ninja", "star",  "shadow", "fire",   "ice",    "storm", "lucky",  "happy",
    "crazy", "silver", "blue",   "red",   "green", "tiger",  "dragon", "eagle",  "fox",   "bear",   "cat",
    "dog",   "king",   "queen",  "lord",  "lady",  "knight", "rider",  "hunter", "gamer", "player", "coder",
    "geek",  "guru",   "master", "angel", "devil", "moon",   "sun",    "sky",    "rock",  "metal",  "jazz",
    "soul",  "punk",   "retro",  "cyber", "neo",   "mega",   "ultra",  "turbo",  "nitro", "zero",   "gatto",
    "lupo",  "sole",   "luna",   "mare",  "cielo", "drago",  "volpe",  "ombra",  "fuoco"};

// An entry listed twice, such as "to" or "it", is picked twice as often. Entries may hold several
// words, which are then added as one.
constexpr std::array<std::string_view, 120> kText = {
    "I",           "me",        "count",      "in",       "please",
    "thanks",      "for",       "the",        "giveaway", "good",
    "luck",        "everyone",  "this",       "is",       "a",
    "great",       "prize",     "would",      "love",     "to",
    "win",         "it",        "hope",       "my",       "turn",
    "comes",       "finally",   "again",      "best",     "of",
    "wishes",      "from",      "Italy",      "Germany",  "here",
    "too",         "amazing",   "contest",    "joined",   "just",
    "now",         "so",        "happy",      "and",      "what",
    "an",          "offer",     "cheers",     "ciao",     "a tutti",
    "grazie",      "mille",     "perché",     "no",       "già",
    "fatto",       "città",     "però",       "über",     "schön",
    "danke",       "naïve",     "café",       "déjà vu",  "€",
    "50",          "100",       "—",          "…",        "👍",
    "🎉",           "😊",         "yes",        "lol",      "+1",
    "count me in", "following", "subscribed", "already",  "shared",
    "on",          "Twitter",   "Facebook",   "link",     "https://example.org/t/12345",
    "fingers",     "crossed",   "🤞",       "wow",      "nice",
    "cool",        "stuff",     "game",       "looks",    "awesome",
    "I've",        "been",      "waiting",    "year",     "month",
    "day",         "keep",      "up",         "guys",     "team",
    "admin",       "mod",       "rules",      "read",     "them",
    "first",       "by",        "if",         "you",      "need",
    "someone",     "to",        "test",       "it",       "xD"};

// Sunday has to stay at index 0, since the weekday formula in WriteForumThread counts from it.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// Days since 1970-01-01 from a civil date and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February are counted with the year before, so the year starts in March and the
    // leap day falls at its very end.
    y -= m <= 2;
    // An era is 400 years, after which the calendar repeats. Taking off 399 makes the division
    // round down for negative years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March, which is 0. The 153 is the length of five months in a
    // row from March, so the division yields the uneven month lengths; 12 March gives 0 + 12 - 1 =
    // 11.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 12 March 2012 is era 5, year 12, day 11: 5 * 146097 + 4394 - 719468 = 15411. The constant
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Months run from 1 to 12 and days from 1, so a table of months is indexed with month - 1.
struct Civil {
    int64_t year;
    unsigned month, day;
};

Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year isn't counted
    // into the next one. Day 4394 of an era gives (4394 - 3) / 365 = 12.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months 0 to 9 are March to December, and 10 and 11 are January and February. Those two
    // belong to the next civil year, which is why the return adds one to the year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

void AppendCapitalised(std::string& out, std::string_view word, bool capital) {
    const size_t at = out.size();
    out.append(word);
    // Only ASCII initials change case; "łukasz" stays as it is, as members type it.
    if (capital && out[at] >= 'a' && out[at] <= 'z')
        out[at] = static_cast<char>(out[at] - 'a' + 'A');
}

// Fills the buffer from its end, lowest digit first, and pads with zeros up to minDigits: 7 with
// two digits gives "07". The loop runs at least once, so 0 prints as "0". A 64-bit number has at
// most 20 digits; minDigits must not exceed the 24 bytes.
void AppendNumber(std::string& out, uint64_t n, int minDigits = 1) {
    char digits[24];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || digits + sizeof digits - at < minDigits);
    out.append(at, static_cast<size_t>(digits + sizeof digits - at));
}

std::string MakeName(Rng& rng) {
    std::string name;
    // One draw from 0 to 99 picks the style, so the limits below are running totals: 40, 30, 20, 7
    // and 3 percent.
    const size_t style = rng.Below(100);
    if (style < 40) { // mario_rossi, Mario.Rossi, Mario Rossi
        static constexpr std::array<std::string_view, 4> kSeparators = {"", "_", ".", " "};
        const std::string_view separator = rng.Pick(kSeparators);
        // A name with a space is always capitalised, and then the second test makes no draw from
        // the generator.
        const bool capital = separator == " " || rng.Chance(0.5);
        AppendCapitalised(name, rng.Pick(kGiven), capital);
        name.append(separator);
        AppendCapitalised(name, rng.Pick(kSurnames), capital);
        if (rng.Chance(0.3))
            AppendNumber(name, rng.Below(100), 2);
    } else if (style < 70) { // DarkWolf, darkwolf77
        // Drawn once for both words, so the result is "DarkWolf" or "darkwolf" and not a mixture.
        const bool capital = rng.Chance(0.6);
        AppendCapitalised(name, rng.Pick(kWords), capital);
        AppendCapitalised(name, rng.Pick(kWords), capital);
        if (rng.Chance(0.6))
            AppendNumber(name, rng.Below(1000));
    } else if (style < 90) { // anna1987
        AppendCapitalised(name, rng.Pick(kGiven), rng.Chance(0.3));
        // Half the numbers look like a birth year from 1950 to 2009; the others run from 00 to 99.
        AppendNumber(name, rng.Chance(0.5) ? 1950 + rng.Below(60) : rng.Below(100), 2);
    } else if (style < 97) { // lupo_kenji
        AppendCapitalised(name, rng.Pick(kWords), false);
        name.push_back('_');
        AppendCapitalised(name, rng.Pick(kGiven), false);
    } else { // xX_Shadow_Xx
        name.append("xX_");
        AppendCapitalised(name, rng.Pick(kWords), true);
        name.append("_Xx");
    }
    return name;
}

// Appends the text of one line without its line break, which the caller adds, so the early return
// for a blank line still produces a line.
void AppendMessage(std::string& out, Rng& rng) {
    if (rng.Chance(0.15))
        return; // blank line between paragraphs
    if (rng.Chance(0.08))
        out.append("> ");
    // Taken after the quote mark, so the mark doesn't count towards the length and the first word
    // after it still gets its capital.
    const size_t start = out.size();
    // The goal is 6 to 70 bytes, not characters. It is tested before a word is added, so the last
    // word and the ending can take the line past it.
    const size_t target = 6 + rng.Below(65);
    while (out.size() - start < target) {
        if (out.size() != start)
            out.push_back(' ');
        AppendCapitalised(out, rng.Pick(kText), out.size() == start);
    }
    static constexpr std::array<std::string_view, 6> kEnds = {".", "!", "", "?", "!!", " :)"};
    out.append(rng.Pick(kEnds));
}

// Every member name a generator has handed out, each one different.
class MemberNames {
  public:
    // Makes a name no member has yet. Retries on a clash, then makes it unique
    // with a number, as forums do; never contains the thread's closing marker.
    const std::string& AddNew(Rng& rng) {
        std::string name = MakeName(rng);
        // The first nine replacements are plain new names; from the tenth on, the number of names
        // so far is added, as in "darkwolf_500". Numbered names go through the same test again, so
        // none is accepted unchecked.
        for (int attempt = 0; taken_.count(name) || name.find(kParseTo) != std::string::npos; ++attempt) {
            name = MakeName(rng);
            if (attempt > 8) {
                name.push_back('_');
                AppendNumber(name, names_.size());
            }
        }
        // The name is stored before its view is made, because the set must point at the string in
        // the deque and not at the local one. Adding to the end of a deque moves no element, so
        // the returned reference also stays valid.
        names_.push_back(std::move(name));
        taken_.insert(names_.back());
        return names_.back();
    }
    const std::string& operator[](size_t i) const { return names_[i]; }
    size_t size() const { return names_.size(); }

  private:
    std::deque<std::string> names_; // stable addresses for the views in taken_
    std::unordered_set<std::string_view> taken_;
};

// Owns an open file and turns failures into exceptions. Call Close after the last Write: the
// destructor closes the file too, when an exception cuts the work short, but ignores the result.
class FileOut {
  public:
    explicit FileOut(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
        if (!file_)
            throw std::runtime_error("cannot create " + path);
    }
    ~FileOut() {
        if (file_)
            std::fclose(file_);
    }
    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw std::runtime_error("cannot write " + path_);
    }
    void Close() {
        // fclose writes out what is still buffered, so a full disk may show up only here. The
        // pointer is cleared before the throw so the destructor doesn't close the file a second
        // time; no Write may follow.
        const int rc = std::fclose(file_);
        file_ = nullptr;
        if (rc != 0)
            throw std::runtime_error("cannot write " + path_);
    }

  private:
    std::FILE* file_;
    std::string path_;
};

} // namespace

CorpusFacts WriteForumThread(const std::string& path, size_t lines, uint64_t seed) {
    Rng rng(seed);
    FileOut out(path);
    CorpusFacts facts;

    MemberNames names;
    // Holds a member index for each post, repeats included. It is both the history that returning
    // posters are drawn from and the count of name lines.
    std::vector<uint32_t> posterOfPost;
    posterOfPost.reserve(lines / 3 + 1);

    // Time is kept as minutes since 1970, starting at 9:00 on 12 March 2012: 15411 * 1440 + 540 =
    // 22192380.
    int64_t minute = DaysFromCivil(2012, 3, 12) * 1440 + 9 * 60;
    std::string buffer;
    buffer.reserve(1 << 22);

    for (size_t line = 0; line < lines; ++line) {
        // Lines go in threes, a header and two message lines. A count that isn't a multiple of
        // three ends within a post, so 10 lines hold 4 headers.
        if (line % 3 == 0) {
            uint32_t poster;
            // The first post has nobody to repeat, so it always brings a newcomer; the test for an
            // empty history also keeps Below from being called with 0.
            if (posterOfPost.empty() || rng.Chance(kNewcomerShare)) {
                // The size before the call is the index AddNew is about to fill.
                poster = static_cast<uint32_t>(names.size());
                names.AddNew(rng);
            } else {
                // Draws from past posts, not from members, so whoever wrote 3 of 10 posts has a 30
                // percent chance of being chosen. That lets a few members grow into very frequent
                // posters.
                poster = posterOfPost[rng.Below(posterOfPost.size())];
            }
            posterOfPost.push_back(poster);

            // Moves on by 1 to 4 minutes, so no two posts share a time and the dates never run
            // backwards.
            minute += 1 + static_cast<int64_t>(rng.Below(4));
            const int64_t day = minute / 1440;
            const Civil date = CivilFromDays(day);
            buffer.append(kParseFrom);
            buffer.append(names[poster]);
            buffer.append(kParseTo);
            buffer.push_back(' ');
            // Day 0 was a Thursday, index 4; the 11 is that 4 plus 7, which keeps the sum positive
            // for days before 1970. Day 15411 gives (4 + 11) % 7 = 1, Monday.
            buffer.append(kWeekdays[static_cast<size_t>((day % 7 + 11) % 7)]);
            buffer.push_back(' ');
            AppendNumber(buffer, date.day);
            buffer.push_back(' ');
            buffer.append(kMonths[date.month - 1]);
            buffer.push_back(' ');
            AppendNumber(buffer, static_cast<uint64_t>(date.year));
            buffer.append(", ");
            AppendNumber(buffer, static_cast<uint64_t>(minute % 1440 / 60), 2);
            buffer.push_back(':');
            AppendNumber(buffer, static_cast<uint64_t>(minute % 60), 2);
        } else {
            AppendMessage(buffer, rng);
        }
        buffer.append("\r\n");
        // Writes out 4096 bytes before the reserved size is reached, so the next line still fits
        // without the buffer growing. The size is added to the total first, because clear() resets
        // it.
        if (buffer.size() >= (1 << 22) - 4096) {
            facts.bytes += buffer.size();
            out.Write(buffer);
            buffer.clear();
        }
    }
    // Writes what remains after the last full block. With no lines at all the buffer is empty, and
    // writing zero bytes passes the check in Write.
    facts.bytes += buffer.size();
    out.Write(buffer);
    out.Close();

    facts.lines = lines;
    facts.nameLines = posterOfPost.size();
    facts.distinctNames = names.size();
    return facts;
}

// Writes count distinct names, one to a line, and returns the size of the file in bytes. Names
// come from a registry of its own, so they are unique within this file and keep the rule about the
// closing marker.
uint64_t WriteNamesFile(const std::string& path, size_t count, uint64_t seed) {
    Rng rng(seed);
    FileOut out(path);
    MemberNames names;
    uint64_t bytes = 0;
    std::string buffer;
    buffer.reserve(1 << 20);
    for (size_t i = 0; i < count; ++i) {
        buffer.append(names.AddNew(rng));
        buffer.append("\r\n");
        // The same early write as for threads, with a block of 1 MB.
        if (buffer.size() >= (1 << 20) - 4096) {
            bytes += buffer.size();
            out.Write(buffer);
            buffer.clear();
        }
    }
    bytes += buffer.size();
    out.Write(buffer);
    // Closed before returning, so a size is handed back only for a file that was written in full.
    out.Close();
    return bytes;
}

} // namespace sortivo::bench
