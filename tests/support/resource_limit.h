#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Sets a resource limit for its lifetime. Under a file size limit the program's
// own set-up (SetUpProcess) is what keeps SIGXFSZ from ending the test.
class ResourceLimit {
  public:
    ResourceLimit(int resource, rlim_t value) : resource_(resource) {
        ::getrlimit(resource_, &old_);
        rlimit lim = old_;
        lim.rlim_cur = value;
        ::setrlimit(resource_, &lim);
    }
    ~ResourceLimit() { ::setrlimit(resource_, &old_); }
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
};
