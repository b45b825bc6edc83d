// The live view's listening sockets: the loopback address only, non-blocking, so that nothing on
// the network reaches the tool. Any thread; nothing shared.
#ifndef BRIX_TOOLS_VIEW_LIVE_LISTEN_H
#define BRIX_TOOLS_VIEW_LIVE_LISTEN_H

#include <string>

// A socket listening on 127.0.0.1:*port (0: any free port, and *port is then the one taken);
// -1 with the reason in *error.
int liveListenOnLoopback(int* port, int backlog, std::string* error);

#endif
