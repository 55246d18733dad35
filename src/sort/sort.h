// Stable in-place sorts of parallel arrays: the key array (or key pair) of
// each entry decides the order and the payload travels with it. None of them
// allocates, fails or touches Python; any thread may call them.
#pragma once

struct var_s;

// Integer keys in signed order, double payloads.
void qpy_Sort_Int_Dbl(int *keys, double *vals, unsigned long n);

// Variables in the order of their 48-bit key (high part first, then low part).
void qpy_Sort_Var_Ptr(const var_s **keys, const void **vals, unsigned long n);
void qpy_Sort_Var_Dbl(const var_s **keys, double *vals, unsigned long n);

// Lexicographic order of (keys1[i], keys2[i]); both key arrays move.
void qpy_LexSort_IntInt_Dbl(int *keys1, int *keys2, double *vals, unsigned long n);
void qpy_LexSort_VarVar_Dbl(const var_s **keys1, const var_s **keys2, double *vals, unsigned long n);
void qpy_LexSort_VarVar_Ptr(const var_s **keys1, const var_s **keys2, const void **vals, unsigned long n);
