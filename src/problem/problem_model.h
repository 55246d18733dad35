// Declarations shared by the sources of the problem directory that add model objects,
// convert expressions into solver data and read results back.
#pragma once

#include "problem/problem_internal.h"
#include "model/model.h"

#include <memory>
#include <utility>
#include <vector>

/* ---- index resolution of model objects in one problem ---- */

// The problem whose objects a callback view stands for.
static inline problem_s *problem_user(problem_s *p) { return p->parent ? p->parent : p; }
// Before variables linked to p are marked deleted: the tables its keeper holds may name them.
static inline void problem_vars_dropping(problem_s *p) {
    p->vars_dropped = true;
    problem_user(p)->vars_dropped = true;
    qlv_keeper_memo_forget();
}
// Whether p holds linked objects: a non-empty list without its id map.
bool problem_hasLinkedObjects(problem_s *p);
bool problem_isUnlinked(problem_s *p);
bool problem_isEmpty(problem_s *p);

/* ---- new columns and their variables ---- */

// Columns named after a prefix and their positions in a grid of extents, "x(0,0)", "x(0,1)", ...
struct var_grid {
    const char *prefix;
    int ndims;
    const int64_t *extents;
};
// n new columns of one type and bounds with their variables (new references in out), named by name
// (n == 1) or grid when given. On failure none is left and out holds nothing.
int create_linked_vars(problem_s *p, PyObject **out, int n, int vartype, double lb, double ub, double threshold,
                       const char *name, const var_grid *grid);

/* ---- expression to row data ---- */

// An allocator whose resize leaves new numbers unset: the arrays of long rows are written
// right after they grow, so zeroing them first is wasted.
template <class T> struct qpy_unset_alloc : std::allocator<T> {
    template <class U> struct rebind {
        using other = qpy_unset_alloc<U>;
    };
    qpy_unset_alloc() noexcept = default;
    template <class U> qpy_unset_alloc(const qpy_unset_alloc<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new ((void *)p) U; }
    template <class U, class... A> void construct(U *p, A &&...a) { ::new ((void *)p) U(std::forward<A>(a)...); }
};
template <class T> using qpy_numvec = std::vector<T, qpy_unset_alloc<T>>;

// Linear and quadratic row data of one expression, appended to growing arrays.
struct qpy_rowdata {
    double constant = 0.0;
    qpy_numvec<int> lcol;
    qpy_numvec<double> lcoef;
    std::vector<int> qcol1, qcol2;
    std::vector<double> qcoef;
    // Nonlinear terms, taken only when accept_nl is set and the problem has its nonlinear
    // companion: column (-1000 none), factor, end of its tokens in toktype/tokvalue.
    bool accept_nl = false;
    std::vector<int> nlcol, nlend;
    std::vector<double> nlfactor;
    std::vector<int> toktype;
    std::vector<double> tokvalue;
    void clear() {
        constant = 0.0;
        lcol.clear(), lcoef.clear(), qcol1.clear(), qcol2.clear(), qcoef.clear();
        nlcol.clear(), nlend.clear(), nlfactor.clear(), toktype.clear(), tokvalue.clear();
    }
};

// Quadratic conventions: rows give each pair once with the off-diagonal halved;
// objectives give the Hessian (diagonal doubled).
enum qpy_qconv { QPY_QROW = 0, QPY_QOBJ = 1 };

// Appends the terms of expr (number, var, linterm, quadterm or expression) to out through
// the model layer's conversion, linear entries sorted by column, quadratic pairs with the
// smaller column first. Nonlinear expressions are refused with nl_exc and what_nl, unless
// out.accept_nl is set and the nonlinear part is available for p.
// 0, or -1 with an exception set and out as it was.
int qpy_exprToRowData(problem_s *p, PyObject *expr, qpy_qconv conv, qpy_rowdata &out, PyObject *nl_exc,
                      const char *what_nl);
// The variable v of a body that is exactly v (a var, or an expression 1.0 * v); else null.
// The row data of x - y for two distinct variables, as qpy_exprToRowData gives it for that body.
int qpy_pairToRowData(problem_s *p, var_s *x, var_s *y, qpy_rowdata &out);
var_s *qpy_singleVarOfBody(PyObject *body);

/* ---- nested walk ---- */

// Stores a new reference to the type of the first leaf in *(PyObject **)out and stops.
int recordFirstLeafType(void *context, PyObject *leaf, void *out);

/* ---- adders used across topics ---- */

PyObject *problem_addExistingVariables(problem_s *p, PyObject *args);
int check_can_add_unlinked_var(var_s *v);
PyObject *problem_addConstraint(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *problem_addExistingSOS(problem_s *p, PyObject *args, PyObject *kwargs);
PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwargs);
// Turns a collected free-standing constraint into one owned by p at row.
void problem_linkConstraint(problem_s *p, constraint_s *c, int row);

/* ---- deletion ---- */

// Deletes rows (kind 0), columns (1) or sets (2) from the solver and keeps the object
// list and the id map in step: deleted linked objects are marked deleted, survivors
// renumbered. Indices are checked against the list and deduplicated before the
// library sees them. 0, or -1 with an exception set and nothing changed. sized: the array
// methods' calls (QLVOdel*_witharraysizes), which ask the library also for an empty list.
int problem_deleteIndices(problem_s *p, std::vector<int> idx, PyObject *list, rowcolmap *map, int kind,
                          bool sized = false);
// The same for the range first..last.
int problem_deleteRange(problem_s *p, int first, int last, PyObject *list, rowcolmap *map, int kind);
// The body of delVariable, delConstraint and delSOS: index (an index, an object of the
// kind, or a sequence of them) or the range first..last (negative: not given).
int delStuffInternal(problem_s *p, int first, int last, PyObject *index, PyObject *list, rowcolmap *map, int kind);

/* ---- the nonlinear objective (nonlinear_objective.cpp) ---- */

// Before objective changes: the nonlinear problem unconstructed and postsolved as its state bits
// ask. 0, or -1 with the exception raised.
int check_nl_unconstruct(problem_s *p);
// The transfer row and column for the nonlinear terms of d (none: nothing), appended to the
// library and to the lists. 0, or -1 with the exception raised.
int problem_addNonlinearObjective(problem_s *p, const qpy_rowdata &d);
// Removes the transfer row and column (nothing without a nonlinear objective).
int problem_del_nonlin_obj(problem_s *p);
// Keeps the transfer row's or column's position in step with deleted rows (kind 0) or columns (1),
// given sorted and distinct.
void problem_transferAfterDelete(problem_s *p, int kind, const std::vector<int> &sorted);

/* ---- parallel argument containers (lockstep walks of constraints and their names) ---- */

// One argument of a lockstep walk; owns a reference to the object it wraps.
class PyContainer {
public:
    // Walks the items of one container; fetches lazily, nothing before the first call.
    class Iterator {
    public:
        virtual ~Iterator() = default;
        virtual void next() = 0;
        virtual PyObject *current() = 0;  // borrowed; null at the end
        virtual bool valid() = 0;
    };
    explicit PyContainer(PyObject *obj) : obj_(nb::borrow(obj)) {}
    virtual ~PyContainer() = default;
    // Dimensions of an array, else [len] ([-1] when the length is unknown).
    virtual std::vector<int64_t> shape() = 0;
    virtual bool isIterable() = 0;
    virtual bool isDict() = 0;
    virtual Iterator *makeIterator() = 0;  // owned by the caller
    PyObject *object() const { return obj_.ptr(); }

protected:
    nb::object obj_;
};

namespace ParallelContainers {
// Yields, position by position, the item of every container and a key naming the
// position: the running number, the dictionary key or the array index "i,j".
class Iterator {
public:
    virtual ~Iterator() = default;
    virtual void next() = 0;
    virtual nb::object value(size_t i) = 0;
    virtual nb::object key() = 0;
    virtual bool valid() = 0;
};
}  // namespace ParallelContainers

using qpy_containers = std::vector<std::unique_ptr<PyContainer>>;
// All of these throw nb::python_error.
PyContainer *makePyContainer(PyObject *obj);
size_t pushPyContainer(qpy_containers &v, PyObject *obj);  // position of the new container
void checkContainersCompatible(qpy_containers &v);
ParallelContainers::Iterator *makeParallelIterator(qpy_containers &v);  // owned by the caller
nb::object unwrapZeroDimArray(PyObject *obj);                           // the element of a 0-d array, else obj itself

/* ---- small services ---- */

// The object list and id map of a kind of model object: 0 constraints, 1 variables, 2 SOS (the
// variable list with every variable made: null with MemoryError when they could not be).
static inline PyObject *problem_kindList(problem_s *p, int kind) {
    return kind == 0 ? p->conlist : kind == 1 ? problem_varlist(p) : p->soslist;
}
static inline rowcolmap *problem_kindMap(problem_s *p, int kind) {
    return kind == 0 ? p->con_idmap : kind == 1 ? p->var_idmap : p->sos_idmap;
}
// Arguments (index=None, first=-1, last=-1) of the methods that select model objects;
// index is null when absent or None. Nonzero on success, like the interpreter's parser.
static inline int parseIndexFirstLast(PyObject *args, PyObject *kwargs, PyObject **index, int *first, int *last) {
    static const char *const kwlist[] = {"index", "first", "last", nullptr};
    *index = nullptr;
    *first = *last = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Oii", (char **)kwlist, index, first, last)) return 0;
    if (*index == Py_None) *index = nullptr;
    return 1;
}
