// The input and editing methods of quelvo.problem, written on the method frame.
#pragma once

#include "methods/frame.h"

// Rows of the problem type's method table: controls, attributes and output.
extern PyMethodDef qpy_problem_control_methods[];
