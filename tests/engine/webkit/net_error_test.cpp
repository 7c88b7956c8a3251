/*
 * Checks how load errors from GLib and WebKitGTK become Chromium's negative network codes.
 * FromLoadError goes by the error's domain and code together, and gives -2 for the pairs it has no
 * closer code for. The certificate flags matter only when the error is a bad certificate, and the
 * answer is then the one FromCertificateFlags gives.
 */
#include "engine/webkit/load_error_code.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace {

// Each domain numbers its codes on its own, so neither half of a pair is enough. Within the
// resolver's domain only "not found" becomes -105, while a temporary failure stays at -2.
TEST(NetError, LoadErrorsMapToNetworkCodes) {
  const auto none = static_cast<GTlsCertificateFlags>(0);
  const struct {
    GQuark domain;
    int code;
    int expected;
  } cases[] = {
      // Stopped, not failed.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -3},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, -3},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, -3},
      // What the network layer reports as it arrives.
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -105},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, -102},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -118},
      // Everything else is a plain failure.
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, -2},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, -2},
      {G_IO_ERROR, G_IO_ERROR_FAILED, -2},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, -2},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, -2},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -2},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, -2},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, -2},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, -2},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, -2},
      // A code that means "cancelled" in one domain means nothing in another.
      {WEBKIT_POLICY_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -2},
      {G_RESOLVER_ERROR, G_IO_ERROR_CANCELLED, -2},
      {g_quark_from_static_string("some-other-domain"), 0, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(net_error::FromLoadError(c.domain, c.code, none), c.expected)
        << g_quark_to_string(c.domain) << " " << c.code;
}

// The combined rows fix part of the ranking: revoked comes before unknown authority, that before a
// wrong identity, and that before expired. VALIDATE_ALL includes the generic error and gives -207,
// not the code of a more specific flag. No flags at all also give -207.
TEST(NetError, CertificateProblemsNameTheMostSeriousOne) {
  const struct {
    // Enumerators joined with | give an integer in C++, so the table holds plain numbers and the
    // loop casts them back.
    unsigned flags;
    int expected;
  } cases[] = {
      {G_TLS_CERTIFICATE_BAD_IDENTITY, -200},
      {G_TLS_CERTIFICATE_EXPIRED, -201},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, -201},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, -202},
      {G_TLS_CERTIFICATE_REVOKED, -206},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, -207},
      {G_TLS_CERTIFICATE_INSECURE, -208},
      {0, -207},
      // A self-signed certificate for an address it does not name.
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, -202},
      {G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED, -200},
      {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_UNKNOWN_CA, -206},
      {G_TLS_CERTIFICATE_INSECURE | G_TLS_CERTIFICATE_EXPIRED, -208},
      {G_TLS_CERTIFICATE_VALIDATE_ALL, -207},
  };
  for (const auto& c : cases) {
    const auto flags = static_cast<GTlsCertificateFlags>(c.flags);
    EXPECT_EQ(net_error::FromCertificateFlags(flags), c.expected) << c.flags;
    EXPECT_EQ(net_error::FromLoadError(G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, flags), c.expected) << c.flags;
  }
}

// Unknown authority alone would give -202. Here the flag is set but the error is of another kind,
// so the refused connection keeps -102 and the cancelled load -3.
TEST(NetError, CertificateFlagsOnlyCountForACertificateFailure) {
  const auto flags = G_TLS_CERTIFICATE_UNKNOWN_CA;
  EXPECT_EQ(net_error::FromLoadError(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, flags), -102);
  EXPECT_EQ(net_error::FromLoadError(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, flags), -3);
}

}  // namespace
