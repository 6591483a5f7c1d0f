// Objects that programs hold by handle: the object's address as a 32-bit integer. They come in
// families (the runtime's resources, images, buffers, sounds), and one template checks the
// handles of every family: a family keeps its live objects in creation order together with the
// set of their addresses, so that a handle is checked without reading through it, and remembers
// the objects that handles named lately, since programs use a few objects over and over (a sprite
// drawn many times, a file read line by line) and a handle found there needs no look-up.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

[[noreturn]] void runtimeError(const std::string &message);

// The handle of an object.
inline int32_t handleOf(const void *p) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

// An object of a family carries its links.
template <typename T>
struct LiveLinks {
    T *livePrev = nullptr;
    T *liveNext = nullptr;
};

// The family of the objects of class T, which has a `tag` word that its constructor sets and its
// destructor clears. A kind K of the family (T itself or a class derived from it) has its tag in
// K::TAG and, where a bad handle is a runtime error, that error's text in K::INVALID.
template <typename T>
class HandleFamily {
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
        if (recent[slot(item)] == item)
            recent[slot(item)] = nullptr;
    }

    // The live object of kind K that `handle` names, or null when it names none (0, freed, never
    // one, or one of another kind).
    template <typename K = T>
    K *find(int32_t handle) {
        T *p = reinterpret_cast<T *>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
        if (!p)
            return nullptr;
        const T *&lately = recent[slot(p)];
        if (p != lately) {
            if (!contains(p))
                return nullptr;
            lately = p;
        }
        return p->tag == K::TAG ? static_cast<K *>(p) : nullptr;
    }
    // The same, where a handle that names none ends the program with K::INVALID.
    template <typename K = T>
    K *check(int32_t handle) {
        K *p = find<K>(handle);
        if (!p)
            runtimeError(K::INVALID);
        return p;
    }

    // Out of line: the look-up is the rare path of `find`, which should stay small enough to be
    // inlined into the commands.
    [[gnu::noinline]] bool contains(const void *p) const {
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
    static constexpr int RECENT_SLOTS = 16;
    // A slot picked by the address, so that a few objects used in turn keep their slots.
    static int slot(const void *p) {
        return static_cast<int>((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B1u) >> 28);
    }

    T *oldest = nullptr;
    T *newest = nullptr;
    std::unordered_set<const void *> live;
    const T *recent[RECENT_SLOTS] = {};
};
