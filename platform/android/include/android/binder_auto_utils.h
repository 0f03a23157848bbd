/*
 * Ties binder references and status objects to C++ lifetimes. Both classes adopt the raw pointer
 * they are given and give it up in their destructor: SpAIBinder drops one strong reference,
 * ScopedAStatus deletes the status. A binder owner can be copied, which adds a reference, while a
 * status has one owner and can only be moved.
 */
#pragma once
// Owners of binder references and status objects.

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>
#include <utility>

namespace ndk {

class SpAIBinder {
public:
    SpAIBinder() = default;
    // Adopts one strong reference.
    explicit SpAIBinder(AIBinder *binder) : binder_(binder) {}
    SpAIBinder(const SpAIBinder &other) : binder_(other.binder_) {
        if (binder_ != nullptr)
            AIBinder_incStrong(binder_);
    }
    SpAIBinder(SpAIBinder &&other) noexcept : binder_(other.binder_) { other.binder_ = nullptr; }
    // Taking other by value serves copies and moves alike: after the swap the parameter holds the
    // old binder, and its destructor drops that reference. Self-assignment works too.
    SpAIBinder &operator=(SpAIBinder other) noexcept {
        std::swap(binder_, other.binder_);
        return *this;
    }
    ~SpAIBinder() {
        if (binder_ != nullptr)
            AIBinder_decStrong(binder_);
    }
    // The pointer is borrowed: it stays valid only while some owner holds a reference.
    AIBinder *get() const { return binder_; }
    // Hands the reference to the caller.
    AIBinder *release() {
        AIBinder *b = binder_;
        binder_ = nullptr;
        return b;
    }

private:
    AIBinder *binder_ = nullptr;
};

class ScopedAStatus {
public:
    ScopedAStatus() = default;
    explicit ScopedAStatus(AStatus *status) : status_(status) {}
    ScopedAStatus(const ScopedAStatus &) = delete;
    ScopedAStatus &operator=(const ScopedAStatus &) = delete;
    ScopedAStatus(ScopedAStatus &&other) noexcept : status_(other.status_) { other.status_ = nullptr; }
    ScopedAStatus &operator=(ScopedAStatus &&other) noexcept {
        std::swap(status_, other.status_);
        return *this;
    }
    ~ScopedAStatus() {
        if (status_ != nullptr)
            AStatus_delete(status_);
    }

    AStatus *get() const { return status_; }
    // A default-constructed or moved-from object holds null and is not OK.
    bool isOk() const { return status_ != nullptr && AStatus_isOk(status_); }
    std::string getDescription() const {
        const char *text = AStatus_getDescription(status_);
        // Copied first, because the C text is freed on the next line.
        std::string out = text;
        AStatus_deleteDescription(text);
        return out;
    }

    static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
    static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t code, const char *message) {
        return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(code, message));
    }

private:
    AStatus *status_ = nullptr;
};

}  // namespace ndk
