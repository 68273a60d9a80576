#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <iterator>
#include <utility>

namespace wold {

// A lazily produced sequence: a coroutine returning Iterator<T> runs its body
// only while a consumer walks it, up to the next co_yield each step. The frame
// starts suspended (creating a sequence reads nothing), is owned by the
// Iterator and dies with it, finished or not.
//
// One pass: begin() resumes once, so a walk broken off after value x and
// started again goes on after x; a finished body is never resumed. A consumer
// that takes the sequence by const reference still uses it up.
//
// An exception escaping the body ends the sequence and is rethrown to the
// consumer from the step that resumed it.
template <class T>
class Iterator {
 public:
  struct promise_type {
    T current{};
    std::exception_ptr error;

    Iterator get_return_object() noexcept { return Iterator(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(const T& value) {
      current = value;
      return {};
    }
    std::suspend_always yield_value(T&& value) {
      current = std::move(value);
      return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  class iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    explicit iterator(const Iterator* owner) : owner_(owner) {}
    const T& operator*() const noexcept { return owner_->value(); }
    const T* operator->() const noexcept { return &owner_->value(); }
    iterator& operator++() {
      owner_->advance();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept { return it.owner_->done(); }

   private:
    const Iterator* owner_ = nullptr;
  };

  // An empty sequence without a frame.
  Iterator() noexcept = default;
  Iterator(Iterator&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Iterator& operator=(Iterator&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  ~Iterator() { reset(); }

  // Resumes once; true while a value was produced.
  bool next() const {
    advance();
    return !done();
  }
  bool done() const noexcept { return !handle_ || handle_.done(); }
  // The last value produced (-1 ids or zero vectors before the first step).
  const T& value() const noexcept { return handle_.promise().current; }

  iterator begin() const {
    advance();
    return iterator(this);
  }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  explicit Iterator(Handle h) noexcept : handle_(h) {}

  void advance() const {
    if (done()) return;
    handle_.resume();
    if (handle_.promise().error) std::rethrow_exception(std::exchange(handle_.promise().error, nullptr));
  }
  void reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

  Handle handle_;
};

}  // namespace wold
