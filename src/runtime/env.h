// The counted solver environment and the output of solver messages.
#pragma once

#include "runtime/state.h"

int turnQLVOon(const char *path, bool force);
int turnQLVOoff(bool one_level);
int fillControlTablesOnce(int strict);
int qlv_py_print(QLVOobject sender, void *context, void *thread, const char *msg, int len, int msgtype);
void qlv_py_print_general(const char *msg);
void qlv_py_flush_stdout();
