// Objects of a program-defined type against the malloc/free code a C programmer would write for a
// linked list of records. The object routines are called through their published entry points, as
// compiled code calls them. The malloc side keeps its records on a doubly linked list too and
// zeroes their fields, so both do the same work.
//
// After the run, each Korva/X is printed as a ratio of Malloc/X of the same run.
#include "bench/published.h"
#include "bench/support/ratio_reporter.h"
#include "runtime/lang/strings.h"

#include <korva/program.h>
#include <korva/runtime.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int LIST = 1000; // objects per list in the batch and walk benchmarks

using NewFn = RtObject *(*)(RtType *);
using DeleteFn = void (*)(RtObject *);
using DeleteEachFn = void (*)(RtType *);
using EachFirstFn = int32_t (*)(RtObject **, RtType *);
using EachNextFn = int32_t (*)(RtObject **);

// type {integer, integer}, as the compiler lays it out
struct Pair {
    RT_TYPE_LAYOUT(2)
    descriptor = {
        RT_LIST_SENTINEL(&descriptor.used), RT_LIST_SENTINEL(&descriptor.free), 2, {KV_FIELD_INT, KV_FIELD_INT}};
    RtType *type() {
        return reinterpret_cast<RtType *>(&descriptor);
    }
};

Pair &pairType() {
    static Pair t;
    return t;
}

// The malloc side's record: list links and two fields.
struct Record {
    Record *next, *prev;
    int32_t fields[2];
};

struct RecordList {
    Record head{&head, &head, {0, 0}};
    void append(Record *r) {
        r->next = &head;
        r->prev = head.prev;
        head.prev->next = r;
        head.prev = r;
    }
    void unlink(Record *r) {
        r->prev->next = r->next;
        r->next->prev = r->prev;
    }
};

Record *newRecord(RecordList &list) {
    auto *r = static_cast<Record *>(std::malloc(sizeof(Record)));
    r->fields[0] = r->fields[1] = 0;
    list.append(r);
    return r;
}

void freeRecord(RecordList &list, Record *r) {
    list.unlink(r);
    std::free(r);
}

// ---- one object made and deleted ----

void KorvaNewDelete(benchmark::State &state) {
    auto objNewP = published<NewFn>("_kvObjNew");
    auto objDeleteP = published<DeleteFn>("_kvObjDelete");
    for (auto _ : state) {
        RtObject *o = objNewP(pairType().type());
        benchmark::DoNotOptimize(o);
        objDeleteP(o);
    }
}

void MallocNewDelete(benchmark::State &state) {
    RecordList list;
    for (auto _ : state) {
        Record *r = newRecord(list);
        benchmark::DoNotOptimize(r);
        freeRecord(list, r);
    }
}

// ---- a list of 1000 made, then all deleted ----

void KorvaBatch(benchmark::State &state) {
    auto objNewP = published<NewFn>("_kvObjNew");
    auto deleteEachP = published<DeleteEachFn>("_kvObjDeleteEach");
    for (auto _ : state) {
        for (int i = 0; i < LIST; ++i)
            benchmark::DoNotOptimize(objNewP(pairType().type()));
        deleteEachP(pairType().type());
    }
    state.SetItemsProcessed(state.iterations() * LIST);
}

void MallocBatch(benchmark::State &state) {
    RecordList list;
    for (auto _ : state) {
        for (int i = 0; i < LIST; ++i)
            benchmark::DoNotOptimize(newRecord(list));
        while (list.head.next != &list.head)
            freeRecord(list, list.head.next);
    }
    state.SetItemsProcessed(state.iterations() * LIST);
}

// ---- an each-loop over a list of 1000, reading a field ----

void KorvaEachLoop(benchmark::State &state) {
    auto objNewP = published<NewFn>("_kvObjNew");
    auto eachFirst = published<EachFirstFn>("_kvObjEachFirst");
    auto eachNext = published<EachNextFn>("_kvObjEachNext");
    for (int i = 0; i < LIST; ++i)
        objNewP(pairType().type())->fields[0] = i;
    RtObject *var = nullptr;
    for (auto _ : state) {
        int32_t sum = 0;
        for (int32_t more = eachFirst(&var, pairType().type()); more; more = eachNext(&var))
            sum += var->fields[0];
        benchmark::DoNotOptimize(sum);
    }
    published<DeleteEachFn>("_kvObjDeleteEach")(pairType().type());
    state.SetItemsProcessed(state.iterations() * LIST);
}

void MallocEachLoop(benchmark::State &state) {
    RecordList list;
    for (int i = 0; i < LIST; ++i)
        newRecord(list)->fields[0] = i;
    for (auto _ : state) {
        int32_t sum = 0;
        for (Record *r = list.head.next; r != &list.head; r = r->next) {
            benchmark::DoNotOptimize(r);
            sum += r->fields[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    while (list.head.next != &list.head)
        freeRecord(list, list.head.next);
    state.SetItemsProcessed(state.iterations() * LIST);
}

BENCHMARK(KorvaNewDelete);
BENCHMARK(MallocNewDelete);
BENCHMARK(KorvaBatch);
BENCHMARK(MallocBatch);
BENCHMARK(KorvaEachLoop);
BENCHMARK(MallocEachLoop);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nKorva time / malloc time (below 1: Korva is faster)\n");
    for (const char *name : {"NewDelete", "Batch", "EachLoop"})
        if (double r = reporter.ratio(std::string("Korva") + name, std::string("Malloc") + name))
            std::printf("  %-10s %.2f\n", name, r);
    benchmark::Shutdown();
    return 0;
}
