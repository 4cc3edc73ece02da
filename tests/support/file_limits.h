#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

// While alive, no file of this process can grow past `bytes`: a write beyond fails with EFBIG
// after writing what fits, as on a file system that is too small for the file. The signal the
// kernel sends with it is ignored meanwhile. Keep the scope short: it holds for every file the
// process writes.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        _active = ::getrlimit(RLIMIT_FSIZE, &_saved) == 0;
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        _active = _active && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        if (_active)
            ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _handler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool isActive() const { return _active; }

private:
    rlimit _saved {};
    bool _active = false;
    void (*_handler)(int) = SIG_DFL;
};

// While alive, the calling thread honours file modes even when it runs as root (the tests run as
// root in containers): it gives up overriding read, write and search permissions and acting as
// every file's owner, and takes them back at the end.
class ScopedFileModesHonoured {
public:
    ScopedFileModesHonoured()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        if (::syscall(SYS_capget, &header, _saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { _saved[0], _saved[1] };
        lowered[0].effective
            &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
        _active = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~ScopedFileModesHonoured()
    {
        if (!_active)
            return;
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        ::syscall(SYS_capset, &header, _saved);
    }
    ScopedFileModesHonoured(const ScopedFileModesHonoured&) = delete;
    ScopedFileModesHonoured& operator=(const ScopedFileModesHonoured&) = delete;

private:
    __user_cap_data_struct _saved[2] {};
    bool _active = false;
};
