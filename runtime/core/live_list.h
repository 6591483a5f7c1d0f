// Objects that programs name by handle (resources, surfaces), kept in creation order together
// with the set of their addresses, so that a handle is checked without reading through it.
#pragma once

#include <unordered_set>

// An object on a LiveList carries its links.
template <typename T>
struct LiveLinks {
    T *livePrev = nullptr;
    T *liveNext = nullptr;
};

template <typename T>
class LiveList {
public:
    void add(T *item) {
        item->livePrev = newest;
        item->liveNext = nullptr;
        (newest ? newest->liveNext : oldest) = item;
        newest = item;
        live.insert(item);
    }
    void remove(T *item) {
        (item->liveNext ? item->liveNext->livePrev : newest) = item->livePrev;
        (item->livePrev ? item->livePrev->liveNext : oldest) = item->liveNext;
        item->livePrev = item->liveNext = nullptr;
        live.erase(item);
    }
    bool contains(const void *p) const {
        return live.count(p) != 0;
    }
    int count() const {
        return static_cast<int>(live.size());
    }
    T *newestItem() const {
        return newest;
    }
    // Calls f on each object, oldest first.
    template <typename F>
    void forEach(F f) const {
        for (T *item = oldest; item; item = item->liveNext)
            f(item);
    }

private:
    T *oldest = nullptr;
    T *newest = nullptr;
    std::unordered_set<const void *> live;
};
