// The object the tests' precompiled header is built with (DIAG_TEST_PCH).
