/* xvidcore.dll for the tests under Wine: a Winelib DLL whose two entry
 * points, xvid_global and xvid_decore (cdecl, as the Windows builds of
 * xvidcore export them), call Debian's 32-bit libxvidcore. The programs
 * load it exactly as they load a user's xvidcore.dll; the records passed
 * through have the same layout on both sides (ints and pointers only).
 *
 * Windows code keeps the stack 4-byte aligned; the Linux library expects
 * 16 bytes, so each entry realigns it. Any thread may call in. */
#include <xvid.h>

__attribute__((force_align_arg_pointer)) int forward_xvid_global(void* handle, int opt, void* param1, void* param2) {
  return xvid_global(handle, opt, param1, param2);
}

__attribute__((force_align_arg_pointer)) int forward_xvid_decore(void* handle, int opt, void* param1, void* param2) {
  return xvid_decore(handle, opt, param1, param2);
}
