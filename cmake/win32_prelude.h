/* Forced first include of every translation unit of the Winelib build.
 * Wine's Winsock headers must come before glibc's socket and time headers,
 * and winsock2.h before windows.h, so the order is fixed here once. */
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
/* ws2tcpip.h defines socklen_t as a macro; glibc's typedef must come first. */
#include <unistd.h>
#include <ws2tcpip.h>
