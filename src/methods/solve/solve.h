// The solver methods of quelvo.problem, written on the method frame.
#pragma once

#include "methods/frame.h"

// Rows of the problem type's method table: solving.
extern PyMethodDef qpy_problem_solve_methods[];
