// The solver methods of quelvo.problem, written on the method frame.
#pragma once

#include "methods/frame.h"

// Rows of the problem type's method table: solving.
extern PyMethodDef qpy_problem_solve_methods[];
extern PyMethodDef qpy_problem_solution_methods[];
extern PyMethodDef qpy_problem_nonlinear_methods[];  // nonlinear solve, validation, SLP row status
extern PyMethodDef qpy_problem_nlformula_methods[];  // row formulas (tokens and text)
extern PyMethodDef qpy_problem_slpcoef_methods[];    // SLP coefficients by (row, column)
extern PyMethodDef qpy_problem_slp_methods[];        // SLP rows, columns and cascading
extern PyMethodDef qpy_problem_multistart_methods[];
// A dictionary {control name: number} as integer and double (id, value) arrays, appended to; method
// names the caller in the messages. 0, or -1 with an InterfaceError set.
int qpy_convertMultistartControls(PyObject *control, const char *method, std::vector<int> &intids,
                                  std::vector<int> &intvals, std::vector<int> &dblids, std::vector<double> &dblvals);
// The job-data list of the pool's problem: a job's object kept before the library sees it (its index, or
// -1 with the error set), taken out again after a failed call (the pending error kept), all dropped once
// the pool is cleared (a failure reported as unraisable).
Py_ssize_t qpy_keep_job_data(problem_s *p, PyObject *data);
void qpy_drop_job_data(problem_s *p, PyObject *data);
void qpy_clear_job_data(problem_s *p);
// Queries and analyses: model queries, LP vectors, bases, sensitivity and evaluation, IIS and repair,
// tuning and strong branching.
extern PyMethodDef qpy_problem_model_query_methods[];
extern PyMethodDef qpy_problem_lp_vector_methods[];
extern PyMethodDef qpy_problem_basis_methods[];
extern PyMethodDef qpy_problem_sensitivity_methods[];
extern PyMethodDef qpy_problem_iis_methods[];
extern PyMethodDef qpy_problem_tuning_methods[];
