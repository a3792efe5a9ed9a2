// Two pieces of the statically linked C++ run time, defined here so that the linker takes ours and
// leaves large parts of libstdc++ out of the .exe. Linked into the program only, as an object of its
// own: a definition in an archive would lose against the library's.
//
// - The terminate handler. libstdc++'s verbose one prints the demangled type of an uncaught exception
//   to stderr, which a program without a console never shows; it alone brings the demangler and the
//   printf family (about 80 KB). No exception is meant to reach terminate here; if one does, the
//   process ends as std::abort ends it.
// - The helpers through which the library reports its errors (a length beyond max_size, a bad
//   index). libstdc++ raises std::length_error and its kin, whose message is a reference-counted
//   string of the old ABI: with them come that whole string class and its dependencies (about
//   45 KB). Ours raise an exception of a small class of their own instead. Nothing in the program
//   catches those kinds by name: like any error not derived from Exception they reach the error box
//   as the unexpected internal error, as before. std::bad_alloc and the other bare kinds stay.
//
// Should a later libstdc++ change these names, the link fails (two definitions) or the size check
// after the build shows the library's versions back: neither goes unnoticed.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class TLibraryError : public std::exception {
 public:
  explicit TLibraryError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx

// Every helper of libstdc++'s functexcept.o, so that no reference can bring that object (and with it a
// second definition of each of these) back.
namespace std {

void __throw_bad_alloc() {
  throw bad_alloc();
}
void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}
void __throw_bad_cast() {
  throw bad_cast();
}
void __throw_bad_typeid() {
  throw bad_typeid();
}
void __throw_bad_exception() {
  throw bad_exception();
}
void __throw_logic_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_domain_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_invalid_argument(const char* what) {
  throw TLibraryError(what);
}
void __throw_length_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_out_of_range(const char* what) {
  throw TLibraryError(what);
}
// The format's arguments only fill in the message, which nothing shows.
void __throw_out_of_range_fmt(const char* what, ...) {
  throw TLibraryError(what);
}
void __throw_runtime_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_range_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_overflow_error(const char* what) {
  throw TLibraryError(what);
}
void __throw_underflow_error(const char* what) {
  throw TLibraryError(what);
}

}  // namespace std
