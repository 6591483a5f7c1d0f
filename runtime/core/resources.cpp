// The resource list: runtime objects that programs hold by handle and that are destroyed with the
// window, newest first.
#include "runtime/core/runtime.h"

#include "runtime/core/live_list.h"

namespace {

LiveList<RtResource> &resources() {
    static LiveList<RtResource> list;
    return list;
}

} // namespace

RtResource *RtResource::lastChecked = nullptr;

RtResource::RtResource(uint32_t tag) : tag(tag) {
    resources().add(this);
}

RtResource::~RtResource() {
    resources().remove(this);
    if (lastChecked == this)
        lastChecked = nullptr;
    tag = 0;
}

bool RtResource::isLive(const void *p) {
    return resources().contains(p);
}

int RtResource::count() {
    return resources().count();
}

bool RtResource::destroyNewest() {
    RtResource *newest = resources().newestItem();
    if (!newest)
        return false;
    delete newest;
    return true;
}
