// --disc-hash: prints the identity of a disc image and ends the run.
#pragma once

// Prints the digest on standard output (status 0) or the reason on standard
// error (status 1); returns the process exit status.
int host_print_disc_hash(const char* path);
