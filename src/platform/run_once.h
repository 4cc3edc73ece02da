#pragma once

#include <mutex>
#include <utility>

// Work done once, by whichever thread asks first; a thread that asks meanwhile waits for it.
class RunOnce {
public:
    template <typename Work> void operator()(Work&& work) const
    {
        std::call_once(_flag, std::forward<Work>(work));
    }

private:
    mutable std::once_flag _flag;
};
