// An atomic type over the verifier's atomics, for the model checks of headers written as
// templates over their atomic type (the input event queue, the store's records). Include it
// after the module's own header and instead of <relacy/relacy.hpp>: the standard's order names
// are read here before the verifier's header turns them into its own. Each model sets the
// initial values in its case's before().
#ifndef BRIX_TESTS_MODEL_ATOMIC_H
#define BRIX_TESTS_MODEL_ATOMIC_H

#include <atomic>

namespace brixmodel {
constexpr int kRelaxed = static_cast<int>(std::memory_order_relaxed);
constexpr int kAcquire = static_cast<int>(std::memory_order_acquire);
constexpr int kRelease = static_cast<int>(std::memory_order_release);
constexpr int kAcqRel = static_cast<int>(std::memory_order_acq_rel);
}  // namespace brixmodel

#include <relacy/relacy.hpp>

namespace brixmodel {

inline rl::memory_order relacyOrder(std::memory_order order) {
    switch (static_cast<int>(order)) {
        case kRelaxed:
            return rl::mo_relaxed;
        case kAcquire:
            return rl::mo_acquire;
        case kRelease:
            return rl::mo_release;
        case kAcqRel:
            return rl::mo_acq_rel;
        default:
            return rl::mo_seq_cst;
    }
}

template <class T>
struct ModelAtomic {
    rl::atomic<T> value;
    ModelAtomic() = default;
    explicit ModelAtomic(T) {}
    T load(std::memory_order order) const { return value($).load(relacyOrder(order)); }
    void store(T v, std::memory_order order) { value($).store(v, relacyOrder(order)); }
    bool compare_exchange_strong(T& expected, T desired, std::memory_order success,
                                 std::memory_order failure) {
        return value($).compare_exchange_strong(expected, desired, relacyOrder(success),
                                                relacyOrder(failure));
    }
};

}  // namespace brixmodel

#endif
