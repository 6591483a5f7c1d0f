// The resource list: runtime objects that programs hold by handle and that are destroyed with the
// window, newest first.
#include "runtime/core/runtime.h"

#include <unordered_set>

namespace {

RtResource *newestResource = nullptr;
int resourceCount = 0;

std::unordered_set<const void *> &liveResources() {
    static std::unordered_set<const void *> live;
    return live;
}

} // namespace

RtResource *RtResource::lastChecked = nullptr;

RtResource::RtResource(uint32_t tag) : tag(tag) {
    prevRes = newestResource;
    if (newestResource)
        newestResource->nextRes = this;
    newestResource = this;
    ++resourceCount;
    liveResources().insert(this);
}

RtResource::~RtResource() {
    if (nextRes)
        nextRes->prevRes = prevRes;
    else
        newestResource = prevRes;
    if (prevRes)
        prevRes->nextRes = nextRes;
    --resourceCount;
    liveResources().erase(this);
    if (lastChecked == this)
        lastChecked = nullptr;
    tag = 0;
}

bool RtResource::isLive(const void *p) {
    return liveResources().count(p) != 0;
}

int RtResource::count() {
    return resourceCount;
}

bool RtResource::destroyNewest() {
    if (!newestResource)
        return false;
    delete newestResource;
    return true;
}

