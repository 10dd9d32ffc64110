// Reliable datagrams: a UDP socket switched into reliable mode sends every
// packet with a CRC, a type and a sequence number, keeps it until the peer
// acknowledges it and sends it again after the resend time; the receiving
// side delivers each number once and acknowledges the numbers it got in
// batches. Acknowledgements are numbered packets that are kept, resent and
// acknowledged the same way. Packets travel as raw datagrams.
#pragma once
#include <cstdint>

// Packet types (the byte at offset 4).
constexpr uint8_t kReliableUnnumbered = 0;
constexpr uint8_t kReliableData = 1;
constexpr uint8_t kReliableAck = 2;
constexpr int32_t kReliableHeaderSize = 12;
constexpr int32_t kReliableUnnumberedHeaderSize = 8;
// A peer's ring of received numbers; at most 254 are pending.
constexpr int32_t kReliableRingSize = 255;
// Peers and kept packets are bounded: beyond these the oldest go.
constexpr int32_t kReliableMaxPeers = 1024;
constexpr int32_t kReliableMaxResends = 4096;

// Sends size bytes of the buffer as one data packet; the payload bytes sent,
// or the send's negative code, or -4 when nothing beyond the header went.
int Reliable_Send(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size);
// The payload to deliver (its length in *payloadLength) or null.
const uint8_t* Reliable_Receive(int32_t socket, const uint8_t* bytes, int32_t length, const char* host, int32_t port,
                                int32_t* payloadLength);
// Acknowledgement and resend timers; once per network poll.
void Reliable_Update();
bool Reliable_RecordReceived(int32_t socket, const char* host, int32_t port, uint32_t number);
// One acknowledgement packet listing `count` numbers.
void Reliable_SendAck(int32_t socket, const char* host, int32_t port, const uint32_t* numbers, int32_t count);
// Sends a type-0 packet (not kept, not numbered).
int Reliable_SendUnreliable(int32_t socket, const char* host, int32_t port, const uint8_t* payload, int32_t size);
// "resend_time" (at most 30 s) and "ack_send_time" (at most 10 s), case-insensitive.
void Reliable_SetConfig(const char* key, const char* value);

// The layer's state, for tests and the game end: everything forgotten, the
// sequence counter back at 1 and the times at their defaults.
void Reliable_Reset();
int32_t Reliable_PeerCount();
int32_t Reliable_ResendCount();
// Whether the packet of that number is kept for resending.
bool Reliable_Keeps(uint32_t number);
uint32_t Reliable_NextSequence();
float Reliable_ResendTime();
float Reliable_AckInterval();

// The CRC the packets carry: CRC-32 over the bytes, register started at all
// ones and not inverted at the end.
uint32_t Reliable_Crc(const uint8_t* bytes, int32_t length);
