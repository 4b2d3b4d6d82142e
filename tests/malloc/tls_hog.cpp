// SPDX-License-Identifier: MIT
// A plug-in that takes HOG_BYTES of initial-exec thread-local storage, as
// libraries loaded before the allocation library may: for static_tls_test.
#ifndef HOG_BYTES
#  error "HOG_BYTES: the bytes of static TLS this plug-in takes"
#endif

__thread char hog[HOG_BYTES] __attribute__((tls_model("initial-exec")));

extern "C" __attribute__((visibility("default"))) char* TlsHog() { return hog; }
