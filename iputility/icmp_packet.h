// ICMP echo messages of the address test: the request the utility sends and
// the test a received datagram must pass to count as the reply to it. Pure
// functions over byte buffers (no platform call), tested natively.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
  kIcmpHeaderSize = 8,
  kIcmpTypeEchoReply = 0,
  kIcmpTypeEchoRequest = 8,
  // A raw socket hands over whole IPv4 datagrams: up to 60 bytes of header
  // (with options) before the ICMP message, so the buffer is a full frame.
  kIcmpReceiveBufferSize = 1500,
};

// The payload of every echo request, without a terminating zero.
#define ICMP_ECHO_PAYLOAD "ZarvoIPUtil-{651D9A5B-D5DD-4169-8E81-042D369CAF3F}"

// The Internet checksum (RFC 1071) of the bytes, taken as 16-bit words in
// the order a little-endian processor loads them (an odd last byte is added
// alone, as the low-order byte). Stored little-endian into a message whose
// checksum field was 0, it makes the one's-complement sum of the message 0.
uint16_t InternetChecksum(const void* bytes, size_t length);

// An echo request: type 8, code 0, checksum, identifier and sequence number
// (both little-endian), then the payload. Returns its length, or 0 when it
// does not fit in capacity.
size_t BuildEchoRequest(uint8_t* out, size_t capacity, uint16_t identifier, uint16_t sequence, const void* payload,
                        size_t payloadLength);

// Whether a datagram received on a raw ICMP socket (its IPv4 header first)
// is the echo reply to our request: protocol ICMP, sent by target (an IPv4
// address, most significant byte first), type 0 with our identifier and
// sequence number and a correct checksum. Anything else (our own request
// seen on loopback, another probe's reply, an ICMP error, a short or
// malformed datagram) is not.
bool IsEchoReplyFrom(const uint8_t* datagram, size_t length, uint32_t target, uint16_t identifier, uint16_t sequence);
