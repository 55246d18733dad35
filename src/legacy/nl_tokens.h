// Formula tokens handed to the library without a count.
#pragma once

#include "legacy/body.h"

// Refuses a token list of n types that holds no end token (the library reads up to it): 0, or -1 with
// the error set. No list passes.
int qlg_tokens_ended(const int *type, int64_t n);
