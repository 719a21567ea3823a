/* Winelib builds define _WIN32 but use glibc, so GoogleTest is built in its
 * POSIX configuration there; its headers must see the same configuration. */
#pragma push_macro("_WIN32")
#pragma push_macro("WIN32")
#pragma push_macro("__WIN32")
#pragma push_macro("__WIN32__")
#undef _WIN32
#undef WIN32
#undef __WIN32
#undef __WIN32__
#include_next <gtest/gtest.h>
#pragma pop_macro("__WIN32__")
#pragma pop_macro("__WIN32")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN32")
