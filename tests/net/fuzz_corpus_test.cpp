// The network and debugger fuzz targets' corpora, replayed: streams cut into
// pieces, datagrams, reliable packets and handshakes from a peer; debugger
// requests over a small game. None may crash or read outside what came.
#include "helpers/fuzz_corpus.h"

extern "C" int NetPacketFuzzEntry(const uint8_t* data, size_t size);
extern "C" int DebuggerRequestFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(NetFuzzCorpus, NetPackets) { fuzz_corpus::Replay("net_packet", NetPacketFuzzEntry); }

TEST(NetFuzzCorpus, DebuggerRequests) { fuzz_corpus::Replay("debugger_request", DebuggerRequestFuzzEntry); }

}  // namespace
