// How the process meets signals. A write to a closed pipe or socket fails
// with EPIPE for the caller to handle instead of ending the process. A
// terminate or interrupt request (SIGTERM, SIGINT) is noted and answered by
// the event pump as a quit, at whatever stage start-up is; a second request
// while the first is pending ends the process at once.
#pragma once

// Once, first thing in main, before anything starts SDL or opens a socket.
void Process_InstallSignalHandling();
// For a run without an event loop to answer requests ("-headless"): the
// default actions again, and a request that arrived meanwhile acted on now.
void Process_RestoreDefaultTermination();
// True once per noted terminate request.
bool Process_TakeTerminateRequest();
// True from the first terminate request on, taken or not: what waits on the
// user (a modal box) stops waiting, so that the request is answered.
bool Process_TerminateRequested();
