#pragma once

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Sets a resource limit for its lifetime. A file size limit also ignores
// SIGXFSZ, so a write past it fails with EFBIG as on a full disk.
class ResourceLimit {
  public:
    ResourceLimit(int resource, rlim_t value) : resource_(resource) {
        ::getrlimit(resource_, &old_);
        rlimit lim = old_;
        lim.rlim_cur = value;
        ::setrlimit(resource_, &lim);
        if (resource_ == RLIMIT_FSIZE)
            previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~ResourceLimit() {
        ::setrlimit(resource_, &old_);
        if (resource_ == RLIMIT_FSIZE)
            std::signal(SIGXFSZ, previousHandler_);
    }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;

    // The limit under which this process cannot open one more file.
    static rlim_t NoMoreFiles() {
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        return static_cast<rlim_t>(lowestFree);
    }

  private:
    int resource_;
    rlimit old_{};
    void (*previousHandler_)(int) = nullptr;
};
