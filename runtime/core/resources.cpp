// The resource family: runtime objects that programs hold by handle and that are destroyed with the
// window, newest first.
#include "runtime/core/runtime.h"

HandleFamily<RtResource> &resources() {
    static HandleFamily<RtResource> family;
    return family;
}

RtResource::RtResource(uint32_t tag) : tag(tag) {
    resources().add(this);
}

RtResource::~RtResource() {
    resources().remove(this);
    tag = 0;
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
