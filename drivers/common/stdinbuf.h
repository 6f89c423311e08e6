// Whether the C library holds unread bytes of standard input already, which
// the descriptor will not signal again: a prompt's wait (vxd_waitStdin) must
// then not sleep on the descriptor. Only glibc's FILE can be asked; on other
// C libraries the answer is yes, and the read goes ahead at once.
#pragma once

#include <cstdio>

inline bool vxd_stdinBuffered()
{
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return true;
#endif
}
