// Every replaceable global operator new, made to fail once on request: a
// shared library preloaded into an interpreter (LD_PRELOAD), so that quelt's
// C++ allocations come here.  The interpreter drives it through ctypes:
//
//   quelt_fail_nth_new(n)   count allocations from 0 again; the n-th from now
//                           fails (0: none fails, the calls are only counted)
//   quelt_news_seen()       the allocations counted since
//
// A failing throwing form throws std::bad_alloc, a failing nothrow form
// returns nullptr; only the n-th fails, every other is served by malloc.
// Built by tests/python/test_allocation_failure.py with the root's compiler.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> seen{0};
std::atomic<long> fail_at{0};

bool fails_now() {
    const long n = seen.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == fail_at.load(std::memory_order_relaxed);
}

void* plain(std::size_t size) { return std::malloc(size ? size : 1); }

// An aligned new is asked for more than the default alignment: a power of
// two past sizeof(void*), as posix_memalign needs.
void* aligned(std::size_t size, std::align_val_t al) {
    void* p = nullptr;
    return posix_memalign(&p, static_cast<std::size_t>(al), size ? size : 1) == 0 ? p : nullptr;
}

void* or_throw(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

extern "C" {
void quelt_fail_nth_new(long n) {
    fail_at.store(0, std::memory_order_relaxed);
    seen.store(0, std::memory_order_relaxed);
    fail_at.store(n, std::memory_order_relaxed);
}
long quelt_news_seen() { return seen.load(std::memory_order_relaxed); }
}

void* operator new(std::size_t size) {
    if (fails_now()) throw std::bad_alloc();
    return or_throw(plain(size));
}
void* operator new[](std::size_t size) {
    if (fails_now()) throw std::bad_alloc();
    return or_throw(plain(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return fails_now() ? nullptr : plain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return fails_now() ? nullptr : plain(size); }
void* operator new(std::size_t size, std::align_val_t al) {
    if (fails_now()) throw std::bad_alloc();
    return or_throw(aligned(size, al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    if (fails_now()) throw std::bad_alloc();
    return or_throw(aligned(size, al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return fails_now() ? nullptr : aligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return fails_now() ? nullptr : aligned(size, al);
}

// Every delete frees what the news above took from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
