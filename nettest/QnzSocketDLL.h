// QnzSocketDLL: the network test library. Two tests for its callers: an ICMP
// echo ("ping") to one IPv4 host, and a minimal TCP command client on one
// library-wide socket (one caller at a time).
#pragma once

#define QNZ_API __attribute__((visibility("default")))

// Result codes.
#define QNZ_OK 0
#define QNZ_ERR_STARTUP -1    // Qnz_Open: the socket library could not be started
#define QNZ_ERR_NO_SOCKET -1  // Qnz_TelnetDisconnect: no socket is open
#define QNZ_ERR_RESOLVE -1    // Qnz_Ping, Qnz_TelnetConnect: the host cannot be resolved
#define QNZ_ERR_SOCKET -2     // Qnz_TelnetConnect: the socket could not be created
#define QNZ_ERR_TIMEOUTS -3   // Qnz_TelnetConnect: a send or receive time-out could not be set
#define QNZ_ERR_SEND -4       // the send functions: the send failed
#define QNZ_ERR_RECEIVE -5    // the receive functions: the receive failed
#define QNZ_ERR_CONNECT -6    // Qnz_TelnetConnect: refused, unreachable or not within the time-out

#define QNZ_DLL_VERSION 0x100

// Every out buffer holds 1500 bytes: one receive takes at most 1499 bytes,
// so that they and the terminating zero written after them fit.
#define QNZ_OUT_BUFFER_SIZE 1500
#define QNZ_RECEIVE_MAX (QNZ_OUT_BUFFER_SIZE - 1)

#ifdef __cplusplus
extern "C" {
#endif

// Starts the socket library: 0, or -1.
QNZ_API int Qnz_Open(void);
// Ends it: 0, or -1 when it was not started.
QNZ_API int Qnz_Close(void);
// 0x100.
QNZ_API int Qnz_GetDLLVersion(void);

// One echo to `host` (dotted number, leading zeros of its parts ignored, or
// "localhost", which needs Qnz_Open), carrying packetSize - 46 zero bytes.
// The round trip in ms (at least 1) when the echo was answered within
// timeoutMs; 0 when not; -1 when the host cannot be resolved.
QNZ_API int Qnz_Ping(const char* host, int timeoutMs, int packetSize);

// Connects the library's socket to host:port, closing the previous one first,
// also when this connect fails. 0, -1, -2, -3 or -6; after -1, -2 or -6 no
// socket is open.
QNZ_API int Qnz_TelnetConnect(const char* host, int port, int connectTimeoutMs, int sendTimeoutMs,
                              int receiveTimeoutMs);
// Closes the socket: 0, or -1 when none is open.
QNZ_API int Qnz_TelnetDisconnect(void);
// Sends the one character at `character`: 0, or -4.
QNZ_API int Qnz_TelnetSendChar(const char* character, int unused);
// One receive into `out`: 0, or -5.
QNZ_API int Qnz_TelnetReceiveChar(char* out);
// Sends the command text, then one receive into `out`: 0, -4 or -5.
QNZ_API int Qnz_TelnetSendCommand(const char* command, char* out);
// Sends the command text, then two receives into `out`, the second replacing
// the first unless it got nothing: 0, -4 or -5.
QNZ_API int Qnz_TelnetSendCommandReceive(const char* command, char* out);

#ifdef __cplusplus
}
#endif
