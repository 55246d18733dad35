// The input and editing methods of quelvo.problem, written on the method frame.
#pragma once

#include "methods/frame.h"

// Rows of the problem type's method table, one table per topic.
extern PyMethodDef qpy_problem_control_methods[];   // controls, attributes and output
extern PyMethodDef qpy_problem_load_methods[];      // whole-problem loads
extern PyMethodDef qpy_problem_rowscols_methods[];  // rows, columns and sets with their objects
extern PyMethodDef qpy_problem_files_methods[];     // problem, solution and state files
extern PyMethodDef qpy_problem_change_methods[];    // coefficient, bound, quadratic and objective changes
extern PyMethodDef qpy_problem_special_methods[];   // indicators, special constraints, directives, marks
extern PyMethodDef qpy_problem_cutpool_methods[];   // the cut pool
extern PyMethodDef qpy_problem_settings_methods[];  // name, log file, controls, messages

// The last index of name space `type` (its item count minus one); -1 with InterfaceError
// "Unexpected value for argument 'type': %d" for a space without a count.
int qpy_defaultLastIndex(problem_s *p, int type, int *last);
