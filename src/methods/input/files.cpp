// Problem, solution and basis files and the saved state: readProb, writeProb, readSlxSol, writeSlxSol,
// readBinSol, writeBinSol, writeSol, writePrtSol, readBasis, writeBasis, saveAs (also save), restore.
// The library opens and reads or writes every file; names and flags go to it as they are given.
#include "methods/input/input.h"

#include <cstdio>
#include <unistd.h>

#define QPY_FILE_ARGS \
    {"filename", QPY_STR, QPY_OPT}, { "flags", QPY_STR, QPY_OPT }
#define QPY_FILE_DOC(sig, what, flags)                                                                          \
    sig "\nPurpose: " what "\nTopic areas: files.\nArguments: filename (\"\": the problem's name; the library " \
        "appends its extension unless the name has it or flag 'v' is given); flags: " flags                     \
        ".\nFurther information: the name is used as it is given, as a path of the file system."

QPY_METHOD(readProb, .flags = QPY_M_CHANGES, .args = {{"filename", QPY_STR}, {"flags", QPY_STR, QPY_OPT}},
           .doc = QPY_FILE_DOC("readProb(filename, flags='')",
                               "reads a problem from an MPS or LP file, replacing the problem; every variable, "
                               "constraint and SOS is deleted and new ones are made for the file's columns, rows and "
                               "sets.",
                               "l LP format, v name verbatim, z compressed")) {
    if (f.call(QLVOreadprob, f.s(0), f.s(1)) < 0) return nullptr;
    problem_afterReload(f.problem());
    Py_RETURN_NONE;
}

// The other file methods: one library call with the two strings, both optional.
#define QPY_FILE_METHOD(Name, fn, what, letters)                                                                     \
    QPY_METHOD(Name, .args = {QPY_FILE_ARGS}, .doc = QPY_FILE_DOC(#Name "(filename='', flags='')", what, letters)) { \
        return f.none(f.call(fn, f.s(0), f.s(1)));                                                                   \
    }

QPY_FILE_METHOD(writeProb, QLVOwriteprob,
                "writes the problem to an MPS file, or an LP file with flag 'l' or a name ending in .lp (a name "
                "ending in .lp, .mps, .lp.gz or .mps.gz is used as it is and gives the format).",
                "o one element per line, n scaled (no effect), s scrambled names, l LP format, p full precision "
                "(always), t no header, v name verbatim, z compressed")

QPY_FILE_METHOD(readSlxSol, QLVOreadslxsol,
                "reads a solution in slx text form (extension .slx) as the LP solution or as MIP starts.",
                "l as the LP solution, m as a MIP start, a every solution of the file as a MIP start, v, z")
QPY_FILE_METHOD(writeSlxSol, QLVOwriteslxsol, "writes the current solution in slx text form (extension .slx).",
                "l, m (the one solution kept), p full precision (always), s slacks, d duals, r reduced costs, v, z")
QPY_FILE_METHOD(readBinSol, QLVOreadbinsol,
                "reads a binary solution file (extension .sol) of a problem of the same dimensions.",
                "x as the LP solution, m as a MIP start, v, z")
QPY_FILE_METHOD(writeBinSol, QLVOwritebinsol, "writes the current solution to a binary solution file (extension .sol).",
                "m, x, v, z")
QPY_FILE_METHOD(writeSol, QLVOwritesol,
                "writes the current solution as comma-separated text (extension .csv), one line per column and row.",
                "fields s sequence, n name, t type, b basis status, a activity, c cost or rhs, l lower bound, u "
                "upper bound, d reduced cost or dual, r slack (all when none is given); q quoted texts, x "
                "hexadecimal numbers, p, v, z")
QPY_FILE_METHOD(writePrtSol, QLVOwriteprtsol, "writes a printable report of the current solution (extension .prt).",
                "s cost and right-hand-side ranges (an optimal LP), x, v, z")
QPY_FILE_METHOD(readBasis, QLVOreadbasis, "reads a basis (extension .bss) that the next LP solve starts from.",
                "n, t compact form, v, z")
QPY_FILE_METHOD(writeBasis, QLVOwritebasis, "writes the basis of the last LP solve (extension .bss).",
                "i, t compact form, n, h, p, v, z")

QPY_METHOD(saveAs, .args = {{"filename", QPY_STR, QPY_OPT}},
           .doc = "saveAs(filename='')\nPurpose: saves the problem's whole library state (model, names, controls, "
                  "results, MIP starts, special constraints, directives, pool cuts) in a binary file (extension "
                  ".svf) that restore reads back.\nTopic areas: files.\nRelated topics: restore.") {
    return f.none(f.call(QLVOsaveas, f.s(0)));
}

// A problem with free-standing objects keeps them through a restore, which is sound only when the
// restored dimensions are the lists' lengths: otherwise the state before the restore comes back.
static bool lists_match(problem_s *p, int64_t cols, int64_t rows, int64_t sets) {
    return cols == problem_varcount(p) && rows == PyList_GET_SIZE(p->conlist) &&
           sets == PyList_GET_SIZE(p->soslist);
}

QPY_METHOD(restore, .flags = QPY_M_CHANGES, .args = {{"probname", QPY_STR, QPY_OPT}, {"flags", QPY_STR, QPY_OPT}},
           .doc = "restore(probname='', flags='')\nPurpose: restores a state saved by saveAs (probname with or "
                  "without its .svf extension), replacing the whole problem; the variables, constraints and SOS "
                  "are made anew.\nTopic areas: files.\nArguments: flags: h (accepted), v name verbatim.\n"
                  "Further information: a problem with free-standing objects keeps them; when the restored "
                  "dimensions differ from them the restore is undone and ModelError is raised.\n"
                  "Related topics: saveAs, reset.") {
    problem_s *p = f.problem();
    bool unlinked = p->var_idmap || p->con_idmap || p->sos_idmap;
    std::string keep;
    if (unlinked) {
        char tmpl[] = "/tmp/quelvo_restore_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) return PyErr_SetFromErrno(PyExc_OSError);
        close(fd);
        keep = std::string(tmpl) + ".svf";
        std::remove(tmpl);
        if (f.call(QLVOsaveas, keep.c_str()) < 0) return nullptr;
    }
    int rc = f.call(QLVOrestore, f.s(0), f.s(1));
    if (rc == 0 && unlinked) {
        int64_t c = 0, r = 0, s = 0;
        if (QPY_CALL(QLVOgetintattrib64, p, QLVO_COLS, &c) < 0 || QPY_CALL(QLVOgetintattrib64, p, QLVO_ROWS, &r) < 0 ||
            QPY_CALL(QLVOgetintattrib64, p, QLVO_SETS, &s) < 0) {
            rc = -1;
        } else if (!lists_match(p, c, r, s)) {
            rc = f.call(QLVOrestore, keep.c_str(), "v");
            if (rc == 0)
                PyErr_SetString(qpy_model_exc, "Dimensions do not match after restoring problem. Call problem.reset() "
                                               "before calling problem.restore().");
            rc = -1;
        }
    }
    if (!keep.empty()) std::remove(keep.c_str());
    if (rc < 0) return nullptr;
    problem_afterRestore(p);
    Py_RETURN_NONE;
}

PyMethodDef qpy_problem_files_methods[] = {QPY_ROW(readProb),   QPY_ROW(writeProb),
                                           QPY_ROW(readSlxSol), QPY_ROW(writeSlxSol),
                                           QPY_ROW(readBinSol), QPY_ROW(writeBinSol),
                                           QPY_ROW(writeSol),   QPY_ROW(writePrtSol),
                                           QPY_ROW(readBasis),  QPY_ROW(writeBasis),
                                           QPY_ROW(saveAs),     QPY_ROW_AS("save", saveAs),
                                           QPY_ROW(restore),    {nullptr, nullptr, 0, nullptr}};
