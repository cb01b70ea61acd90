#include "textio/mapped_lines.h"

#include "textio/error.h"
#include "textio/text_value.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sortivo {

namespace detail {

namespace {

// The mappings the SIGBUS handler looks after, by address range. An entry is
// changed under the mutex and read by the handler without it, as a sequence
// lock: its count is odd while it changes, so a handler that reads the same
// even count before and after has read one whole entry.
struct Region {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uintptr_t> begin{0}; // 0: free
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};
constexpr size_t kRegions = 16;
std::array<Region, kRegions> regions;
std::mutex regionsMutex;
struct sigaction previousAction {};
uintptr_t pageSize = 4096;

// The mapping of ours that holds `address`, if any.
Region* RegionHolding(uintptr_t address, uintptr_t& end) {
    for (Region& region : regions) {
        const uint32_t before = region.sequence.load(std::memory_order_acquire);
        const uintptr_t begin = region.begin.load(std::memory_order_relaxed);
        end = region.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 != 0 || region.sequence.load(std::memory_order_relaxed) != before)
            continue; // changing: it is no mapping of the thread that faulted
        if (begin != 0 && address >= begin && address < end)
            return &region;
    }
    return nullptr;
}

void OnSigbus(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    uintptr_t end = 0;
    // A fault (not a signal sent by kill) in a mapping of ours: the file
    // lost this page. Zeros from here to the mapping's end, so that the read
    // goes on, and its owner knows.
    if (Region* region =
            info->si_code > 0 ? RegionHolding(reinterpret_cast<uintptr_t>(info->si_addr), end) : nullptr) {
        const uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~(pageSize - 1);
        if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            region->damaged.store(true, std::memory_order_relaxed);
            errno = savedErrno;
            return;
        }
    }
    // Anything else goes as it would have gone without this handler.
    errno = savedErrno;
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    if (previousAction.sa_handler == SIG_IGN && info->si_code <= 0)
        return; // a signal sent to a program that ignores it
    // The default, or a fault the program ignored (which the system does
    // not let it ignore): put back, the fault happens again on return and
    // ends the program; a signal sent is sent again, and does so too.
    ::sigaction(SIGBUS, &previousAction, nullptr);
    if (info->si_code <= 0)
        ::raise(SIGBUS);
}

bool InstallHandler() {
    static const bool installed = [] {
        pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnSigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousAction) == 0;
    }();
    return installed;
}

// Changes entry i under the sequence lock; the mutex is held.
template <class Change> void ChangeRegion(Region& region, Change&& change) {
    region.sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    region.sequence.fetch_add(1, std::memory_order_release);
}

int TakeRegion(uintptr_t begin, uintptr_t end) {
    const std::lock_guard lock(regionsMutex);
    for (size_t i = 0; i < kRegions; ++i) {
        Region& region = regions[i];
        if (region.begin.load(std::memory_order_relaxed) != 0)
            continue;
        ChangeRegion(region, [&] {
            region.damaged.store(false, std::memory_order_relaxed);
            region.end.store(end, std::memory_order_relaxed);
            region.begin.store(begin, std::memory_order_relaxed);
        });
        return static_cast<int>(i);
    }
    return -1;
}

void FreeRegion(int i) {
    const std::lock_guard lock(regionsMutex);
    Region& region = regions[static_cast<size_t>(i)];
    ChangeRegion(region, [&] { region.begin.store(0, std::memory_order_relaxed); });
}

} // namespace

std::unique_ptr<GuardedMapping> GuardedMapping::Map(int fd, size_t size) {
    if (size == 0 || !InstallHandler())
        return nullptr;
    const size_t mapped = (size + pageSize - 1) & ~(pageSize - 1);
    void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    const int region = TakeRegion(begin, begin + mapped);
    if (region < 0) {
        ::munmap(p, mapped);
        return nullptr;
    }
    ::madvise(p, mapped, MADV_SEQUENTIAL);
    return std::unique_ptr<GuardedMapping>(
        new GuardedMapping(static_cast<const char*>(p), size, mapped, region));
}

GuardedMapping::~GuardedMapping() {
    FreeRegion(region_);
    ::munmap(const_cast<char*>(data_), mapped_);
}

bool GuardedMapping::Damaged() const {
    return regions[static_cast<size_t>(region_)].damaged.load(std::memory_order_relaxed);
}

void GuardedMapping::Release(size_t offset) {
    const size_t upTo = std::min(offset, mapped_) & ~(pageSize - 1);
    if (upTo <= released_)
        return;
    ::madvise(const_cast<char*>(data_) + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
}

} // namespace detail

FileLinesReader::FileLinesReader(int fd, size_t readSize, ReadProgress* progress, size_t maxLineBytes,
                                 bool mayMap)
    : fd_(fd), readSize_(std::clamp<size_t>(readSize, 1, std::max<size_t>(maxLineBytes, 1))),
      progress_(progress), maxLineBytes_(std::max<size_t>(maxLineBytes, 1)) {
    struct stat st {};
    if (mayMap && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > readSize_ && ::lseek(fd, 0, SEEK_CUR) == 0) {
        total_ = static_cast<uint64_t>(st.st_size);
        mappedModified_ = st.st_mtim;
        mappedChanged_ = st.st_ctim;
        mapping_ = detail::GuardedMapping::Map(fd, static_cast<size_t>(st.st_size));
    }
    if (!mapping_)
        ReadFromFile(0);
}

void FileLinesReader::ReadFromFile(uint64_t offset, std::string_view open) {
    std::string kept(open); // the mapping goes
    if (!kept.empty() && !Holds(offset)) {
        offset -= kept.size(); // those bytes, too, from the file
        kept.clear();
    }
    piece_ = {};
    mapping_.reset();
    if (offset != 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        ThrowFileError(errno);
    readerStart_ = offset;
    offsetProgress_.inner = progress_;
    offsetProgress_.base = offset;
    reader_.emplace(fd_, readSize_, progress_ ? &offsetProgress_ : nullptr, maxLineBytes_, kept);
}

size_t FileLinesReader::Read(EndByte endByte) {
    endByteUnsearched_ = false;
    if (reader_)
        return reader_->Read();
    start_ += piece_.size();
    piece_ = {};
    mapping_->Release(start_);
    if (ended_)
        return 0;
    const size_t size = mapping_->size();
    if (size - mapped_ <= readSize_) {
        // The read that meets the end: from the file, which may have grown
        // since it was mapped.
        ReadFromFile(mapped_, std::string_view(mapping_->data() + start_, mapped_ - start_));
        return reader_->Read();
    }
    // The next read's bytes, as a read would have taken them.
    const size_t from = mapped_;
    mapped_ += readSize_;
    if (progress_ && !progress_->Continue(mapped_, total_))
        throw ReadCancelled();
    const char* const bytes = mapping_->data();
    size_t kept = readSize_;
    bool search = endByte == EndByte::Searched;
    for (;;) {
        if (search) {
            if (const void* eof = std::memchr(bytes + from, 0x1A, readSize_)) {
                kept = static_cast<size_t>(static_cast<const char*>(eof) - (bytes + from));
                ended_ = true;
            }
        }
        // The line open before this read grows by the fresh bytes up to
        // their first line end.
        if (start_ < from && bytes[from - 1] != '\r') {
            const size_t lineEnd = FindLineBreak(std::string_view(bytes + from, kept));
            if (from - start_ + (lineEnd == std::string_view::npos ? kept : lineEnd) > maxLineBytes_) {
                if (!search) {
                    search = true; // unless 0x1A ends it first
                    continue;
                }
                if (!Holds(from + kept)) {
                    // Perhaps only the zeros of pages the file lost: as
                    // reading it now goes.
                    ReadFromFile(start_);
                    return reader_->Read();
                }
                throw LineTooLong();
            }
        }
        if (ended_) {
            piece_ = std::string_view(bytes + start_, from + kept - start_);
        } else {
            // Only the fresh bytes, and a CR just before them, can end a line.
            const size_t scanFrom = std::max(start_, from == 0 ? 0 : from - 1);
            const size_t end =
                detail::CompleteLinesEnd(std::string_view(bytes + scanFrom, from + kept - scanFrom));
            piece_ = std::string_view(bytes + start_, end == 0 ? 0 : scanFrom + end - start_);
        }
        if (!search) {
            // The caller searches the piece; what follows it is searched here.
            // (What came before this read's bytes was searched by the last.)
            const size_t tail = std::max(start_ + piece_.size(), from);
            if (std::memchr(bytes + tail, 0x1A, from + readSize_ - tail)) {
                search = true;
                continue;
            }
            endByteUnsearched_ = !piece_.empty();
        }
        return readSize_;
    }
}

void FileLinesReader::EndByteInPiece() {
    if (!endByteUnsearched_)
        return;
    endByteUnsearched_ = false;
    const void* eof = std::memchr(piece_.data(), 0x1A, piece_.size());
    if (!eof)
        return;
    piece_ = piece_.substr(0, static_cast<size_t>(static_cast<const char*>(eof) - piece_.data()));
    ended_ = true;
}

bool FileLinesReader::Holds(uint64_t end) const {
    // No page found missing, the file as long as `end` at least, and its
    // times as they were (a change in place shows only in them).
    struct stat st {};
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return !mapping_->Damaged() && ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) >= end &&
           same(st.st_mtim, mappedModified_) && same(st.st_ctim, mappedChanged_);
}

bool FileLinesReader::PieceIntact() {
    if (reader_ || piece_.empty() || Holds(start_ + piece_.size()))
        return true;
    // The file changed under the mapping: from this piece on, what reading it gives.
    ReadFromFile(start_);
    return false;
}

} // namespace sortivo
