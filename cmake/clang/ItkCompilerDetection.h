// Included ahead of every C++ source when the compiler is Clang.
//
// The ITK 5.2 headers from Debian carry a compiler-detection header generated for GCC alone: with
// any other compiler it stops at "#error Unsupported compiler". Clang accepts all the GCC 12
// language features ITK asks about, so that header is read here once as GCC 12 would read it,
// with Clang's own macros put back right after; its include guard keeps ITK from reading it again.
#if defined(__clang__) && defined(__cplusplus) && __has_include(<itk_compiler_detection.h>)
#  pragma push_macro("__clang__")
#  pragma push_macro("__GNUC__")
#  pragma push_macro("__GNUC_MINOR__")
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#  undef __clang__
#  undef __GNUC__
#  undef __GNUC_MINOR__
#  define __GNUC__ 12
#  define __GNUC_MINOR__ 2
#  include <itk_compiler_detection.h>
#  undef __GNUC__
#  undef __GNUC_MINOR__
#  pragma clang diagnostic pop
#  pragma pop_macro("__GNUC_MINOR__")
#  pragma pop_macro("__GNUC__")
#  pragma pop_macro("__clang__")
#endif
