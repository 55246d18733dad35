// The argument layer of the deprecated lower-case methods: parsing with old keywords,
// missing-argument messages, and conversions between sequences and raw arrays.
#pragma once

#include "runtime/state.h"

#include <vector>

struct problem_s;

// Element kinds of the legacy array converters.
enum type_pyobj {
    QPY_CONV_ROW = 0,
    QPY_CONV_COL = 1,
    QPY_CONV_SOS = 2,
    QPY_CONV_INT = 3,
    QPY_CONV_INT64 = 4,
    QPY_CONV_DBL = 5,
    QPY_CONV_CHAR = 6,
    QPY_CONV_SMALLINT = 7,
    QPY_CONV_STR = 8,
    QPY_CONV_CUT = 9,
    QPY_CONV_OBJ = 10,
    QPY_CONV_ROWCOL = 11,
};

int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwargs, const char *format, const char *const *keywords,
                             const char *const *oldkeywords, ...);
void qo_PyErr_MissingArgs(const char *first, ...);  // names ended by a null
void qo_PyErr_MissingArgsRange(const char *const *keywords, int first, int last);
bool is_int_value(PyObject *obj);
int ObjInt2int(PyObject *obj, problem_s *p, int *index, int code);
int conv_obj2arr(problem_s *p, int64_t *count, PyObject *obj, void **array, int code);
int conv_names2arr(PyObject *obj, int64_t n, std::vector<char> &buffer);
int conv_arr2obj(problem_s *p, int64_t n, const void *values, PyObject **list, int code);
PyObject *convSeqToRowCol(problem_s *p, int position);
