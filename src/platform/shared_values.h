// Atomic steps on plain values of an array that threads share, where an
// array of std::atomic would be a second copy of it: the compiler's
// __atomic built-ins (GCC's and Clang's), which std::atomic_ref is made of
// and which every target has, the WebAssembly one included, whose C++
// library has no std::atomic_ref.
#ifndef P21DEDUP_SHARED_VALUES_H
#define P21DEDUP_SHARED_VALUES_H

namespace p21dedup::shared {

// value += add; nothing else is ordered by it.
template <class T>
[[gnu::always_inline]] inline T fetch_add_relaxed(T& value, T add) {
  return __atomic_fetch_add(&value, add, __ATOMIC_RELAXED);
}
// value |= bits; nothing else is ordered by it.
template <class T>
[[gnu::always_inline]] inline T fetch_or_relaxed(T& value, T bits) {
  return __atomic_fetch_or(&value, bits, __ATOMIC_RELAXED);
}
// value &= bits; nothing else is ordered by it.
template <class T>
[[gnu::always_inline]] inline T fetch_and_relaxed(T& value, T bits) {
  return __atomic_fetch_and(&value, bits, __ATOMIC_RELAXED);
}
// value -= sub, with release and acquire: the thread that sees the last
// step sees what every thread did before its own.
template <class T>
[[gnu::always_inline]] inline T fetch_sub_acq_rel(T& value, T sub) {
  return __atomic_fetch_sub(&value, sub, __ATOMIC_ACQ_REL);
}

// Sets value to desired where it holds expected; whether it did.
template <class T>
[[gnu::always_inline]] inline bool compare_exchange_relaxed(T& value, T expected, T desired) {
  return __atomic_compare_exchange_n(&value, &expected, desired, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}
// A plain read of a value that threads set with the steps above.
template <class T>
[[gnu::always_inline]] inline T load_relaxed(const T& value) {
  return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

}  // namespace p21dedup::shared

#endif
