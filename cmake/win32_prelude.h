/* Forced first include of every translation unit of the Windows build:
 * winsock2.h must come before windows.h (which would otherwise bring the
 * old winsock.h), so the order is fixed here once. */
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
