// The shell's HTTP client. Requests run on one worker thread over libcurl's
// multi interface, so the game never waits for a server; what the worker
// learns (bytes received, finished responses, failures) is applied to the
// request contexts on the main thread by HttpClient_Deliver, under
// "HttpMutex", and reaches the game in the next asynchronous-event phase.
//
// Only http and https are spoken, redirects included; a response's headers
// and final URL are those of the last response of a redirect chain. A
// failure (no connection, a broken transfer, a body over the size limit) is
// delivered with the HTTP status 0 and, as its text, what the server sent
// or "unknown error" (for a body over the limit, whose bytes are let go as
// soon as the limit is passed, always the latter).
#pragma once
#include <cstdint>
#include <string>

struct HttpShellLinks;

// Start a request for the context with that id (its URL, method and body
// are copied). GET; a POST of form text ("application/x-www-form-urlencoded");
// any method with the given header text ("Name: value\r\n" lines, see
// HttpSplitRequestHeaders) and body (null: none), with no header added.
void HttpClient_Get(const char* url, int32_t id);
void HttpClient_Post(const char* url, const char* formText, int32_t id);
void HttpClient_Request(const char* url, const char* method, const char* headers, const char* body, int32_t id);

// Main thread: the progress of running requests (a pending context becomes
// "in progress" with its received and announced lengths) and the results of
// finished ones, into their contexts.
void HttpClient_Deliver();

// Drops every request not yet delivered (game end, restart): transfers stop
// at once without waiting for their servers, results not yet delivered are
// thrown away and the requests' contexts leave the request list.
void HttpClient_CancelAll();

// Stops the worker thread (process end); requests still running are dropped.
void HttpClient_Shutdown();

// The development download: a GET of the URL whose body is written to the
// file `destination` as it arrives, into "<destination>.part", which replaces
// the destination only once the body is whole (an interrupted download never
// leaves a damaged file where a whole one is looked for). A status of 400 and
// above fails it; a host that does not answer fails it after 15 s. One
// download at a time: a new one cancels the one before. Game requests and
// their cancelling at a game's end do not touch it.
void HttpClient_Download(const char* url, const char* destination);
struct HttpDownloadNews {
    bool running = false;  // started and not yet ended
    bool ended = false;
    bool failed = false;
    int64_t received = 0;
    int64_t contentLength = -1;  // -1 until the server has announced it
    std::string error;           // what went wrong, when failed
};
// Main thread: where the current download is (all false without one).
HttpDownloadNews HttpClient_DownloadNews();
// Stops the download without waiting for its server; its part file goes and
// nothing more is reported.
void HttpClient_CancelDownload();

// Requests started and not yet delivered or dropped.
int HttpClient_OutstandingCount();

// The largest body a response may have: a larger one (announced or as it
// arrives) fails the request. 64 MB by default; a game raises or lowers it
// with its options.ini (runner/options.h), at most to what the contexts'
// 32-bit lengths hold (2 GiB - 2). Reset puts the default back.
void HttpClient_SetBodyLimit(int64_t bytes);
void HttpClient_ResetBodyLimit();
int64_t HttpClient_BodyLimit();

// How long a game's request may go without receiving a byte (or take to
// connect) before it fails: 60 s; tests shorten it. 0 or less puts the
// default back. Requests started afterwards use it.
void HttpClient_SetIdleLimit(long seconds);

// The entries of the request layer's shell links (get, post, request,
// deliver) that this client serves.
void HttpClient_LinkShell(HttpShellLinks& links);
