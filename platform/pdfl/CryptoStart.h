#pragma once

// qpdf hashes, encrypts and decrypts through GnuTLS, which by default starts itself when
// it is loaded: its ASN.1 trees, algorithm tables and random pool take about 0.7 MB of
// every process, though only encrypted documents and written files need them. The
// programs skip that start (SkipImplicitCryptoStart.cpp); GnuTLS is started here instead,
// before the first qpdf step that may use it: opening an encrypted document (see
// PDDoc.cpp) and writing a file (the writer hashes its /ID).

namespace pdfl {

// Starts GnuTLS once per process; safe from any thread. Throws std::runtime_error when it
// cannot start (then a later call tries again).
void StartCrypto();

// StartCrypto has succeeded in this process (or in this module, for a plug-in of its own).
bool CryptoStarted() noexcept;

}  // namespace pdfl
