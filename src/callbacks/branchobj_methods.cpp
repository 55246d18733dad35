// The current methods of quelvo.branchobj: one guarded call each on the object's solver object (two
// for the getters of arrays). The frame checks the owning problem and the handle first.
#include "callbacks/callbacks.h"
#include "methods/frame.h"

#define QPY_BO_NAME(fn) #fn, fn

QPY_METHOD(store, .flags = QPY_M_BRANCHOBJ,
           .doc = "store()\nPurpose: hands the branching object to the solver: inside a node callback for that node, "
                  "outside a solve for the root of the next MIP search. Returns the solver's status: 0 when it "
                  "took the object (the object then holds no solver object any more), else the object stays as "
                  "it was.") {
    int status = 0;
    if (f.callbo(QPY_BO_NAME(QLVO_bo_store), &status) < 0) return nullptr;
    if (status == 0) f.branchobj()->bo = nullptr;  // the library owns (and has released) the object now
    return qpy_ret(status);
}

QPY_METHOD(addBranches, .flags = QPY_M_BRANCHOBJ, .args = {{"nbranches", QPY_INT}},
           .doc = "addBranches(nbranches)\nPurpose: appends nbranches empty branches.") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_addbranches), f.i(0)));
}

QPY_METHOD(getBranches, .flags = QPY_M_BRANCHOBJ, .doc = "getBranches()\nPurpose: the number of branches.") {
    int n = 0;
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getbranches), &n) < 0) return nullptr;
    return qpy_ret(n);
}

QPY_METHOD(setPriority, .flags = QPY_M_BRANCHOBJ, .args = {{"priority", QPY_INT}},
           .doc = "setPriority(priority)\nPurpose: the object's priority (lower values are branched on first).") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_setpriority), f.i(0)));
}

QPY_METHOD(setPreferredBranch, .flags = QPY_M_BRANCHOBJ, .args = {{"branch", QPY_INT}},
           .doc = "setPreferredBranch(branch)\nPurpose: the branch to explore first.") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_setpreferredbranch), f.i(0)));
}

QPY_METHOD(addBounds, .flags = QPY_M_BRANCHOBJ,
           .args = {{"branch", QPY_INT}, {"bndtype", QPY_CHARS}, {"colind", QPY_COLS}, {"bndval", QPY_DBLS}},
           .same = {{1, 2, 3}},
           .doc = "addBounds(branch, bndtype, colind, bndval)\nPurpose: adds bounds ('L' lower, 'U' upper) on "
                  "columns to a branch.") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_addbounds_witharraysizes), f.i(0), (int)f.n(0), f.chars(1), f.len(1),
                           f.ints(2), f.len(2), f.dbls(3), f.len(3)));
}

QPY_METHOD(getBounds, .flags = QPY_M_BRANCHOBJ, .args = {{"branch", QPY_INT}},
           .doc = "getBounds(branch)\nPurpose: the bounds of a branch as (bndtype, colind, bndval).") {
    int n = 0, branch = f.i(0);
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getbounds_witharraysizes), branch, &n, 0, nullptr, 0, nullptr, 0, nullptr, 0) < 0)
        return nullptr;
    std::vector<char> types(n);
    std::vector<int> cols(n);
    std::vector<double> vals(n);
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getbounds_witharraysizes), branch, &n, (int)types.size(), types.data(),
                 (int64_t)types.size(), cols.data(), (int64_t)cols.size(), vals.data(), (int64_t)vals.size()) < 0)
        return nullptr;
    return qpy_ret_tuple(types, cols, vals);
}

QPY_METHOD(addRows, .flags = QPY_M_BRANCHOBJ,
           .args = {{"branch", QPY_INT},
                    {"rowtype", QPY_CHARS},
                    {"rhs", QPY_DBLS},
                    {"start", QPY_INTS},
                    {"colind", QPY_COLS},
                    {"rowcoef", QPY_DBLS}},
           .same = {{1, 2, 3}, {4, 5}},
           .doc = "addRows(branch, rowtype, rhs, start, colind, rowcoef)\nPurpose: adds rows to a branch; start has "
                  "one entry per row (the last row ends with the coefficients).") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_addrows_witharraysizes), f.i(0), (int)f.n(0), (int)f.n(1), f.chars(1),
                           f.len(1), f.dbls(2), f.len(2), f.ints(3), f.len(3), f.ints(4), f.len(4), f.dbls(5),
                           f.len(5)));
}

QPY_METHOD(getRows, .flags = QPY_M_BRANCHOBJ, .args = {{"branch", QPY_INT}},
           .doc = "getRows(branch)\nPurpose: the rows of a branch as (rowtype, rhs, start, colind, rowcoef).") {
    int m = 0, k = 0, branch = f.i(0);
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getrows_witharraysizes), branch, &m, 0, &k, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                 nullptr, 0, nullptr, 0) < 0)
        return nullptr;
    std::vector<char> types(m);
    std::vector<double> rhs(m), coefs(k);
    std::vector<int> start(m), cols(k);
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getrows_witharraysizes), branch, &m, (int)types.size(), &k, (int)cols.size(),
                 types.data(), (int64_t)types.size(), rhs.data(), (int64_t)rhs.size(), start.data(),
                 (int64_t)start.size(), cols.data(), (int64_t)cols.size(), coefs.data(), (int64_t)coefs.size()) < 0)
        return nullptr;
    return qpy_ret_tuple(types, rhs, start, cols, coefs);
}

QPY_METHOD(addCuts, .flags = QPY_M_BRANCHOBJ, .args = {{"branch", QPY_INT}, {"cutind", QPY_CUTS}},
           .doc = "addCuts(branch, cutind)\nPurpose: adds cuts of the cut pool (poolcut objects) to a branch.") {
    return f.none(f.callbo(QPY_BO_NAME(QLVO_bo_addcuts_witharraysizes), f.i(0), (int)f.len(1),
                           (const QLVOcut *)f.cuts(1), f.len(1)));
}

QPY_METHOD(getID, .flags = QPY_M_BRANCHOBJ, .doc = "getID()\nPurpose: the object's identifier.") {
    int id = 0;
    if (f.callbo(QPY_BO_NAME(QLVO_bo_getid), &id) < 0) return nullptr;
    return qpy_ret(id);
}

QPY_METHOD(validate, .flags = QPY_M_BRANCHOBJ,
           .doc = "validate()\nPurpose: checks the object against its problem: 0 when it is valid, else the "
                  "first fault found.") {
    int status = 0;
    if (f.callbo(QPY_BO_NAME(QLVO_bo_validate), &status) < 0) return nullptr;
    return qpy_ret(status);
}

PyMethodDef qpy_branchobj_methods[] = {QPY_ROW(store),
                                       QPY_ROW(addBranches),
                                       QPY_ROW(getBranches),
                                       QPY_ROW(setPriority),
                                       QPY_ROW(setPreferredBranch),
                                       QPY_ROW(addBounds),
                                       QPY_ROW(getBounds),
                                       QPY_ROW(addRows),
                                       QPY_ROW(getRows),
                                       QPY_ROW(addCuts),
                                       QPY_ROW(getID),
                                       QPY_ROW(validate),
                                       {nullptr, nullptr, 0, nullptr}};
