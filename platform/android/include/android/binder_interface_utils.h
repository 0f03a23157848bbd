#pragma once
// Shared ownership of binder objects and the base classes of interfaces and their servers.

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace ndk {

// Objects made with make<T>() can hand out further owners of themselves with ref().
class SharedRefBase {
public:
    virtual ~SharedRefBase() = default;

    template <class T, class... Args>
    static std::shared_ptr<T> make(Args &&...args) {
        std::shared_ptr<T> object(new T(std::forward<Args>(args)...));
        static_cast<SharedRefBase *>(object.get())->self_ = object;
        return object;
    }

    template <class T = SharedRefBase>
    std::shared_ptr<T> ref() {
        return std::static_pointer_cast<T>(self_.lock());
    }

private:
    std::weak_ptr<SharedRefBase> self_;
};

class ICInterface : public SharedRefBase {
public:
    virtual SpAIBinder asBinder() = 0;
    virtual bool isRemote() = 0;
    virtual binder_status_t dump(int /*fd*/, const char ** /*args*/, uint32_t /*numArgs*/) { return STATUS_OK; }
    virtual binder_status_t handleShellCommand(int /*in*/, int /*out*/, int /*err*/, const char ** /*argv*/,
                                               uint32_t /*argc*/) {
        return STATUS_OK;
    }
};

// In this process every binder refers to a local object, tagged with its interface descriptor.
SpAIBinder binderForObject(std::shared_ptr<ICInterface> object, const char *descriptor);
// The object behind the binder when it implements the interface of that descriptor, else empty.
std::shared_ptr<ICInterface> objectForBinder(const SpAIBinder &binder, const char *descriptor);

template <typename INTERFACE>
class BnCInterface : public INTERFACE {
public:
    SpAIBinder asBinder() override { return createBinder(); }
    bool isRemote() override { return false; }

protected:
    virtual SpAIBinder createBinder() {
        return binderForObject(this->template ref<ICInterface>(), INTERFACE::descriptor);
    }
};

}  // namespace ndk
