// The writer network sink: a small HTTP server that serves the writer's
// live ASF stream to players, as plain HTTP (the header, then the data
// packets) or, to a player that says it is one ("NSPlayer"), as MMS over
// HTTP: the header in a "$H" chunk for its first request, the header and
// the packets in "$D" chunks once it asks for the stream ("xPlayStrm=1").
//
// Open listens on every IPv4 address at the port given (0 picks a free one,
// which Open writes back). A peer is checked when it connects: it must
// match an include entry when there are any, no exclude entry, and find a
// place under the maximum number of clients; a peer that fails is answered
// "403 Forbidden" or "503 Service Unavailable" and closed. A client that
// sends its request gets "200 OK", the stream's header and then the data
// packets from the next whole packet on, so that a client joining in the
// middle of a run reads a whole stream. A client that falls more than
// a few seconds of data behind is dropped rather than hold the writer.
// The clients counted are those that asked for the stream, from their
// request on (before the stream begins too).
//
// Thread contract: the COM methods come from any thread; the writer calls
// OnHeader, OnDataUnit and OnEndWriting from its streaming threads. One
// mutex guards the clients, the access lists and the stream state; the
// server thread (started by Open, joined by Close and the destructor) does
// all the socket work and is woken through a pipe.
#pragma once

#include "platform/wmf/Interfaces_WM.h"
