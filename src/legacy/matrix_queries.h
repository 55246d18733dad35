// Shared steps of the deprecated lower-case queries over ranges of rows and columns.
#pragma once

#include "legacy/body.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

// 1 when the inclusive range first..last is accepted; else 0, with InterfaceError refused when it is given.
int qlg_range(int first, int last, const char *refused);
// Argument k (a QLG_OBJ) as a row or column index by the converter's code: 0, or -1 with the error set.
int qlg_index(qlg_frame &f, int k, int code, int *index);
// Lists bounded by a caller's maximum: min(count, max) values each (none for a negative maximum).
void qlg_bound_lists(qlg_frame &f, std::initializer_list<int> lists, int64_t count, int64_t max);
