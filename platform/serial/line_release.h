// The local serial devices that are open with modem lines, kept where a
// handler of a signal that ends the process can reach them: it drops their
// DTR and RTS at once, as a close does. Left to the exit, the kernel drops
// them only at its last close of the device, after waiting (up to 30 s) for
// queued output to drain, and the boards see the line held up meanwhile.
//
// Network ports are not here: their lines drop by a request on the socket,
// which a handler cannot send without cutting into a request the port's own
// thread may be halfway through. The server drops them when the connection
// goes, at the exit.
#pragma once

#include "platform/serial.h"

namespace qb::serial {

// `fd` is an open tty device whose DTR and RTS are ours to drop. Silently
// not noted when every place is taken (a close at the exit still drops them).
void NoteOpenLine(int fd);
// Called before `fd` is closed, so that a handler never drops the lines of a
// descriptor that has been closed and taken for something else.
void ForgetOpenLine(int fd);

// DropOpenLines (platform/serial.h) drops DTR and RTS on every noted device:
// lock-free loads and one ioctl each (what tcsetattr is made of too).

}  // namespace qb::serial
