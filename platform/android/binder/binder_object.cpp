// Binder handles on local objects, and the service manager's table of published names.
#include "binder_object.h"

#include <android/binder_manager.h>
#include <android_sim/binder.h>

#include <map>
#include <mutex>

void AIBinder_incStrong(AIBinder *binder) { binder->strong.fetch_add(1, std::memory_order_relaxed); }

// The owner that takes the count from 1 to 0 deletes the handle, and with it the handle's
// shared_ptr to the object. The acq_rel order makes the other owners' writes visible before the
// delete.
void AIBinder_decStrong(AIBinder *binder) {
    if (binder->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete binder;
}

namespace ndk {

// Every call makes a new handle, so two binders for one object differ as pointers but share its
// ownership. The count starts at 1, and SpAIBinder adopts that reference without raising it.
SpAIBinder binderForObject(std::shared_ptr<ICInterface> object, const char *descriptor) {
    auto *binder = new AIBinder();
    binder->descriptor = descriptor;
    binder->object = std::move(object);
    return SpAIBinder(binder);
}

std::shared_ptr<ICInterface> objectForBinder(const SpAIBinder &binder, const char *descriptor) {
    // The descriptor is a std::string, so the text is compared, not the pointer.
    if (binder.get() == nullptr || binder.get()->descriptor != descriptor)
        return nullptr;
    return binder.get()->object;
}

}  // namespace ndk

namespace {

struct ServiceTable {
    std::mutex mutex;
    std::map<std::string, ndk::SpAIBinder> services;
};

ServiceTable &table() {
    static ServiceTable t;
    return t;
}

}  // namespace

AIBinder *AServiceManager_getService(const char *instance) {
    ServiceTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.services.find(instance);
    if (it == t.services.end())
        return nullptr;
    // The copy takes a reference for the caller, and release() stops its destructor from dropping
    // it. Doing this under the lock keeps a concurrent removal from freeing the handle first.
    ndk::SpAIBinder copy = it->second;
    return copy.release();
}

binder_status_t AServiceManager_addService(AIBinder *binder, const char *instance) {
    if (binder == nullptr || instance == nullptr)
        return STATUS_BAD_VALUE;
    // SpAIBinder adopts without counting, so the table's own reference is added here; the caller
    // keeps the one it had.
    AIBinder_incStrong(binder);
    ndk::SpAIBinder held(binder);
    ServiceTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.services[instance] = std::move(held);
    return STATUS_OK;
}

namespace binder_sim {

void removeService(const std::string &instance) {
    ndk::SpAIBinder dropped;  // released outside the lock: the object may unpublish others
    ServiceTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.services.find(instance);
    if (it == t.services.end())
        return;
    dropped = std::move(it->second);
    t.services.erase(it);
}

void removeAllServices() {
    // Declared before the lock, so it is destroyed after the unlock and the binders are released
    // without the mutex held.
    std::map<std::string, ndk::SpAIBinder> dropped;
    ServiceTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    dropped.swap(t.services);
}

}  // namespace binder_sim
