#pragma once
// What a binder handle holds in this process.

#include <android/binder_interface_utils.h>

#include <atomic>
#include <memory>
#include <string>

struct AIBinder {
    std::atomic<int32_t> strong{1};
    std::string descriptor;
    std::shared_ptr<ndk::ICInterface> object;
};
