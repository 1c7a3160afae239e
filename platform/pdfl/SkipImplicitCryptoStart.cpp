// GnuTLS asks this function, when it is loaded, whether to skip starting itself; its own
// weak definition says no. The programs say yes and start it on first use (CryptoStart.h).
// Every program linking this library gets this object and exports the symbol (see
// CMakeLists.txt): a program's own symbols are not seen by a library unless exported.

#include <gnutls/gnutls.h>

extern "C" {
GNUTLS_SKIP_GLOBAL_INIT
}
