// An event: a bound member callback (object plus method) that may be unset. The slot is a
// plain pair of pointers, so raising copies it first: a handler may unset or rebind its own
// slot while it runs.
#pragma once
#include <utility>

template <class Sig>
class TEvent;

template <class R, class... A>
class TEvent<R(A...)> {
 public:
  TEvent() = default;

  // obj->Method(args...) on every raise; obj must outlive the binding.
  template <auto Method, class C>
  static TEvent Bind(C* obj) {
    TEvent e;
    e.object_ = obj;
    e.call_ = [](void* o, A... a) -> R { return (static_cast<C*>(o)->*Method)(std::forward<A>(a)...); };
    return e;
  }

  // (*f)(args...) for any callable object that outlives the binding (small hosts, tests).
  template <class F>
  static TEvent Functor(F* f) {
    TEvent e;
    e.object_ = f;
    e.call_ = [](void* o, A... a) -> R { return (*static_cast<F*>(o))(std::forward<A>(a)...); };
    return e;
  }

  explicit operator bool() const { return call_ != nullptr; }
  void Clear() { object_ = nullptr; call_ = nullptr; }
  void* Object() const { return object_; }
  R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

template <class T>
struct TMethodTraits;
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...)> {
  using Class = C;
  using Sig = R(A...);
};

// Bind<&Form::PlayerPresent>(form): the event type follows from the method.
template <auto Method>
auto Bind(typename TMethodTraits<decltype(Method)>::Class* obj) {
  return TEvent<typename TMethodTraits<decltype(Method)>::Sig>::template Bind<Method>(obj);
}
