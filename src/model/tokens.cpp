// Formula tokens: the writer that turns a nonlinear term of a row into postfix tokens for
// the solver library, the reader that rebuilds a tree from a row's tokens, and the
// printer behind str() of nonlinear objects.
#include "model_internal.h"

#include <cmath>
#include <string>
#include <vector>

enum : int32_t {
    TOK_END = 0,
    TOK_CON = 1,
    TOK_COL = 10,
    TOK_UFUN = 11,
    TOK_IFUN = 12,
    TOK_LB = 22,
    TOK_DEL = 24,
    TOK_OP = 31,
};
enum : int32_t { TOKOP_UMINUS = 1, TOKOP_POW = 2, TOKOP_MUL = 3, TOKOP_DIV = 4, TOKOP_PLUS = 5, TOKOP_MINUS = 6 };

// Internal function code minus 14 -> operation; -1 where the code is not supported.
static const int32_t slp_fun_to_operation[37] = {
    NLOP_LOG10, NLOP_LOG, NLOP_EXP, NLOP_ABS,  NLOP_SQRT,                     // 14-18
    -1,         -1,       -1,       -1,        -1,        -1,        -1, -1,  // 19-26
    NLOP_SIN,   NLOP_COS, NLOP_TAN, NLOP_ASIN, NLOP_ACOS, NLOP_ATAN,          // 27-32
    NLOP_MIN,   NLOP_MAX, NLOP_PWL, NLOP_PLUS, NLOP_MUL,                      // 33-37
    -1,         -1,       -1,       -1,        -1,        -1,        -1, -1,  // 38-45
    NLOP_SIGN,  -1,       -1,       NLOP_ERF,  NLOP_ERFC,                     // 46-50
};

/* ------------------------------------------------------------------ */
/* Writer                                                               */
/* ------------------------------------------------------------------ */

namespace {

struct token_writer {
    problem_s *p;
    std::vector<int32_t> &types;
    std::vector<double> &values;

    // Vector growth throws std::bad_alloc, turned into MemoryError by convertExpr.
    void put(int32_t t, double v) {
        types.push_back(t);
        values.push_back(v);
    }

    int column(PyObject *v, const char *context, int *col) { return resolve_var_index(p, v, col, context); }

    // c times column i (times column j when j >= 0).
    void emitTermTokens(int i, int j, double c) {
        if (c != 1.0 && c != -1.0) put(TOK_CON, c);
        put(TOK_COL, i);
        if (j >= 0) {
            put(TOK_COL, j);
            put(TOK_OP, TOKOP_MUL);
        }
        if (c == -1.0)
            put(TOK_OP, TOKOP_UMINUS);
        else if (c != 1.0)
            put(TOK_OP, TOKOP_MUL);
    }

    // The operators a balanced n-ary + or * needs after operand pos of k.
    void emitPendingOperators(int *pending, int pos, int k, int op) {
        int a = pos + 1;
        if (a < k) {
            for (int x = a; (x & 1) == 0; x >>= 1) {
                put(TOK_OP, py_to_slp_fun[op]);
                ++*pending;
            }
        } else if (a == k) {
            while (*pending < k - 1) {
                put(TOK_OP, py_to_slp_fun[op]);
                ++*pending;
            }
        }
    }

    int expression(expression_s *e) {
        struct lin_t {
            int c;
            double v;
        };
        struct quad_t {
            int c1, c2;
            double v;
        };
        std::vector<lin_t> lin;
        std::vector<quad_t> quad;
        if (e->lin)
            for (auto &kv : e->lin->t) {
                int c;
                if (column((PyObject *)kv.first, "nonlinear expression", &c) < 0) return -1;
                lin.push_back({c, kv.second});
            }
        if (qlv_quad_each(e->quad, [&](var_s *u, var_s *w, double c) {
                int c1, c2;
                if (column((PyObject *)u, "nonlinear expression", &c1) < 0) return -1;
                if (column((PyObject *)w, "nonlinear expression", &c2) < 0) return -1;
                quad.push_back({c1, c2, c});
                return 0;
            }) < 0)
            return -1;
        std::stable_sort(lin.begin(), lin.end(), [](auto &a, auto &b) { return a.c < b.c; });
        std::stable_sort(quad.begin(), quad.end(),
                         [](auto &a, auto &b) { return a.c1 != b.c1 ? a.c1 < b.c1 : a.c2 < b.c2; });
        int k = (e->constant != 0.0) + (int)lin.size() + (int)quad.size(), pos = 0, pending = 0;
        // An empty expression still stands for one operand: its value 0.
        if (k == 0) put(TOK_CON, 0.0);
        if (e->constant != 0.0) {
            put(TOK_CON, e->constant);
            emitPendingOperators(&pending, pos++, k, NLOP_PLUS);
        }
        for (auto &t : lin) {
            emitTermTokens(t.c, -1, t.v);
            emitPendingOperators(&pending, pos++, k, NLOP_PLUS);
        }
        for (auto &t : quad) {
            emitTermTokens(t.c1, t.c2, t.v);
            emitPendingOperators(&pending, pos++, k, NLOP_PLUS);
        }
        return 0;
    }

    int leaf(PyObject *o) {
        int c1, c2;
        switch (qlv_kind(o)) {
        case EXPR_NUMBER: {
            double d = qlv_number(o);
            if (QLV_NUMBER_FAILED(d)) return -1;
            put(TOK_CON, d);
            return 0;
        }
        case EXPR_VAR:
            if (column(o, "nonlinear part of constraint", &c1) < 0) return -1;
            put(TOK_COL, c1);
            return 0;
        case EXPR_LINTERM:
            if (column((PyObject *)QLV_LIN(o)->var, "nonlinear expression", &c1) < 0) return -1;
            emitTermTokens(c1, -1, QLV_LIN(o)->coef);
            return 0;
        case EXPR_QUADTERM:
            if (column((PyObject *)QLV_QUAD(o)->first_var, "nonlinear expression", &c1) < 0 ||
                column((PyObject *)QLV_QUAD(o)->second_var, "nonlinear expression", &c2) < 0)
                return -1;
            emitTermTokens(c1, c2, QLV_QUAD(o)->coef);
            return 0;
        case EXPR_EXPRESSION: return expression(QLV_EXPR(o));
        default: return qlv_model_error_i("Incorrect argument of nonlinear function");
        }
    }

    int write(PyObject *o, int *col, double *factor, int depth) {
        if (depth < 1)
            return qlv_model_error_i(
                "The expression tree depth reached the maximum limit, please reformulate or simplify the expression");
        if (!qlv_is_nonlin(o)) {
            if (leaf(o) < 0) return -1;
        } else if (node((nonlin_s *)o, col, factor, depth) < 0) {
            return -1;
        }
        if (!col) return 0;
        if (qlv_py_env.slp_available == 0) {
            PyErr_SetString(qpy_interf_exc, "Nonlinear constraints and objectives cannot be used: the nonlinear "
                                            "part of the solver library is not available");
            return -1;
        }
        if (*col == -1) *col = qpy_problem_hostColumn(p) != -1 ? qpy_problem_hostColumn(p) : -1000;
        put(TOK_END, 0);
        return 0;
    }

    int node(nonlin_s *n, int *col, double *factor, int depth) {
        int op = n->op;
        if (op < 0 || op >= NLOP_COUNT) return qlv_model_error_i("Incorrect argument of nonlinear function");
        Py_ssize_t count;
        PyObject **items = nonlin_items(n, &count);
        std::vector<char> skip((size_t)count, 0);
        if (col) {
            *factor = 1.0;
            *col = -1;
            if (op == NLOP_MUL) {
                for (Py_ssize_t i = 0; i < count; i++)
                    if (qlv_is_var(items[i])) {
                        if (column(items[i], "nonlinear term", col) < 0) return -1;
                        skip[i] = 1;
                        break;
                    }
                if (*col != -1 || qpy_problem_hostColumn(p) != -1)
                    for (Py_ssize_t i = 0; i < count; i++)
                        if (!skip[i] && qlv_kind(items[i]) == EXPR_NUMBER) {
                            double d = qlv_number(items[i]);
                            if (QLV_NUMBER_FAILED(d)) return -1;
                            *factor *= d;
                            skip[i] = 1;
                        }
            }
        }
        bool user = nl_is_user(op);
        if (op >= NLOP_EXP &&
            (count != 2 || op == NLOP_MAX || op == NLOP_MIN || op == NLOP_AND || op == NLOP_OR || user))
            put(TOK_LB, 0);
        int id = 0;
        Py_ssize_t first = 0;
        if (user) {
            if (count < 1 || !PyCallable_Check(items[0]))
                return qlv_model_error_i("First argument of a user() operator must be the function itself");
            if (createUserFunction(p, n->args, &id, op) < 0) return -1;
            first = 1;
        }
        bool reversed = user || op == NLOP_MAX || op == NLOP_MIN || op == NLOP_PWL || op == NLOP_AND || op == NLOP_OR;
        bool nary = op == NLOP_PLUS || op == NLOP_MUL;
        int k = 0, pos = 0, pending = 0;
        for (Py_ssize_t i = first; i < count; i++) k += !skip[i];
        for (Py_ssize_t j = first; j < count; j++) {
            Py_ssize_t i = reversed ? count - 1 - (j - first) : j;
            if (skip[i]) continue;
            if (write(items[i], nullptr, nullptr, depth - 1) < 0) return -1;
            if (nary) emitPendingOperators(&pending, pos++, k, op);
        }
        if (!nary) put(py_to_slp_op[op], user ? id : py_to_slp_fun[op]);
        return 0;
    }
};

}  // namespace

int tokenizeNonlinear(problem_s *p, PyObject *o, int *col, double *factor, std::vector<int32_t> &types,
                      std::vector<double> &values, int depth) {
    token_writer w{p, types, values};
    return w.write(o, col, factor, depth);
}

// Token estimate of countFormulaTokens: an upper bound of what the writer produces.
int countFormulaTokens(PyObject *o, uint64_t *total, int depth) {
    if (depth < 1)
        return qlv_model_error_i(
            "The expression tree depth reached the maximum limit, please reformulate or simplify the expression");
    switch (qlv_kind(o)) {
    case EXPR_NUMBER:
    case EXPR_VAR: *total += 1; return 0;
    case EXPR_LINTERM: *total += 3; return 0;
    case EXPR_QUADTERM: *total += 5; return 0;
    case EXPR_EXPRESSION: {
        expression_s *e = QLV_EXPR(o);
        size_t nl = e->lin ? linmap_size(e->lin) : 0, nq = e->quad ? quadmap_size(e->quad) : 0;
        uint64_t n = (e->constant != 0.0 ? 2 : 0) + 4 * nl + 6 * nq - (nq > 0 ? 1 : 0);
        *total += n > 0 ? n : 1;  // an empty expression is written as the constant 0
        return 0;
    }
    case EXPR_NONLINEAR: break;
    default:
        if (PyCallable_Check(o)) {
            *total += 1;
            return 0;
        }
        return qlv_model_error_i("Unrecognized member of a nonlinear expression");
    }
    nonlin_s *n = (nonlin_s *)o;
    if (n->op < 0 || n->op >= NLOP_COUNT) return qlv_model_error_i("Unrecognized member of a nonlinear expression");
    int arity = printToolArray[n->op].arity;
    if (arity == 1) {
        if (!n->args || countFormulaTokens(n->args, total, depth - 1) < 0)
            return n->args ? -1 : qlv_model_error_i("Unrecognized member of a nonlinear expression");
        *total += 2;
        return 0;
    }
    if (arity == 2 && !PyTuple_Check(n->args))
        return qlv_model_error_i("Binary operator should have tuple for arguments");
    if (arity == -1 && !PyList_Check(n->args) && !PyTuple_Check(n->args))
        return qlv_model_error_i("N-ary operator should have list or tuple of arguments");
    Py_ssize_t k;
    PyObject **items = nonlin_items(n, &k);
    for (Py_ssize_t i = 0; i < k; i++)
        if (countFormulaTokens(items[i], total, depth - 1) < 0) return -1;
    if (arity == 2)
        *total += 1;
    else if (n->op == NLOP_PLUS || n->op == NLOP_MUL)
        *total += (uint64_t)k;
    else if (py_to_slp_op[n->op] == TOK_IFUN)
        *total += 2 * (uint64_t)k;
    else
        *total += 2;
    return 0;
}

/* ------------------------------------------------------------------ */
/* Reader                                                               */
/* ------------------------------------------------------------------ */

// The integer of a token value, or false when it is not finite or outside int32.
static bool token_int(double v, int *out) {
    if (!std::isfinite(v) || v < -2147483648.0 || v >= 2147483648.0) return false;
    *out = (int)v;
    return true;
}

PyObject *nonlin_from_formula(problem_s *p, const int32_t *types, const double *values, size_t n, const char *caller) {
    // Operands and None markers (the start of a function's arguments), each held by the stack.
    std::vector<nb::object> stack;
    auto bad = [&]() -> PyObject * { return PyErr_Format(qpy_interf_exc, "Invalid nonlinear formula in %s", caller); };
    auto pop = [&]() {
        nb::object o = std::move(stack.back());
        stack.pop_back();
        return o;
    };
    auto is_marker = [](const nb::object &o) { return o.ptr() == Py_None; };
    PyObject *varlist = qpy_problem_objects(p, QPY_KIND_COL);
    if (!varlist) return nullptr;
    Py_ssize_t nvars = PyList_GET_SIZE(varlist);
    for (size_t t = 0; t < n; t++) {
        nb::object made;
        int iv;
        switch (types[t]) {
        case TOK_END:
        case TOK_DEL: continue;
        case TOK_CON: made = nb::steal(PyFloat_FromDouble(values[t])); break;
        case TOK_COL:
            if (!token_int(values[t], &iv) || iv < 0 || iv >= nvars)
                return PyErr_Format(
                    qpy_interf_exc,
                    "Nonlinear constraint contains a coefficient for column %lld, but there are only %d "
                    "variables in the problem",
                    std::isfinite(values[t]) && std::fabs(values[t]) < 9e18 ? (long long)values[t] : -1LL, (int)nvars);
            made = nb::borrow(PyList_GET_ITEM(varlist, iv));
            break;
        case TOK_UFUN: return PyErr_Format(qpy_interf_exc, "User functions are not supported by %s", caller);
        case TOK_LB: made = nb::none(); break;
        case TOK_IFUN: {
            // The token's value is the internal function's number; the function code the message
            // names is its index in slp_fun_to_operation, the value minus 14.
            int code;
            if (!token_int(values[t], &code) || code < 14 || code > 50 || slp_fun_to_operation[code - 14] < 0) {
                double v = values[t];
                return PyErr_Format(qpy_interf_exc, "Unsupported nonlinear function in %s: %lld", caller,
                                    std::isfinite(v) && std::fabs(v) < 9e18 ? (long long)v - 14 : -1LL);
            }
            int op = slp_fun_to_operation[code - 14];
            int arity = printToolArray[op].arity;
            if (arity == 1) {
                if (stack.size() < 2) return bad();
                nb::object arg = pop();
                made = nb::steal(nonlin_instantiate_unary(op, arg.ptr()));
                if (!made) return nullptr;
                stack.pop_back();  // the marker
            } else if (arity == -1) {
                size_t m = stack.size();
                while (m > 0 && !is_marker(stack[m - 1])) m--;
                if (m == 0) return bad();
                nb::object l = nb::steal(PyList_New((Py_ssize_t)(stack.size() - m)));
                if (!l) return nullptr;
                // The operands were written last to first, so the top of the stack is the first.
                for (Py_ssize_t i = 0; stack.size() > m; i++) PyList_SET_ITEM(l.ptr(), i, pop().release().ptr());
                made = nb::steal(nonlin_instantiate_nary(op, l.ptr()));
                if (!made) return nullptr;
                stack.pop_back();  // the marker
            } else {
                return PyErr_Format(qpy_interf_exc, "Unexpected function arity in %s: %d", caller, arity);
            }
            break;
        }
        case TOK_OP: {
            static const int binop[] = {-1, -1, NLOP_POW, NLOP_MUL, NLOP_DIV, NLOP_PLUS, NLOP_MINUS};
            int code;
            if (!token_int(values[t], &code) || code < 1 || code > 6)
                return PyErr_Format(qpy_interf_exc, "Unsupported operator in %s: %d", caller,
                                    token_int(values[t], &code) ? code : -1);
            if (code == TOKOP_UMINUS) {
                if (stack.empty() || is_marker(stack.back())) return bad();
                nb::object a = pop();
                made = nb::steal(nonlin_instantiate_unary(NLOP_UMINUS, a.ptr()));
            } else {
                if (stack.size() < 2) return bad();
                nb::object b = pop(), a = pop();
                made = nb::steal(nonlin_instantiate_binary(binop[code], a.ptr(), b.ptr()));
            }
            break;
        }
        default: return PyErr_Format(qpy_interf_exc, "Unexpected nonlinear token in %s: %d", caller, (int)types[t]);
        }
        if (!made) return nullptr;
        stack.push_back(std::move(made));
    }
    if (stack.size() != 1 || is_marker(stack[0])) return bad();
    return pop().release().ptr();
}

/* ------------------------------------------------------------------ */
/* Printer                                                              */
/* ------------------------------------------------------------------ */

int operand_precedence(PyObject *o) {
    switch (qlv_kind(o)) {
    case EXPR_LINTERM: return (QLV_LIN(o)->coef == 1.0 || QLV_LIN(o)->coef == 0.0) ? -1 : 3;
    case EXPR_QUADTERM: return QLV_QUAD(o)->coef == 0.0 ? -1 : 3;
    case EXPR_EXPRESSION: {
        expression_s *e = QLV_EXPR(o);
        size_t nl = e->lin ? e->lin->t.size() : 0, nq = e->quad ? quadmap_size(e->quad) : 0;
        size_t k = nl + nq + (e->constant != 0.0);
        if (k == 0) return -1;
        if (k > 1) return 2;
        return nl + nq == 1 ? 3 : -1;
    }
    case EXPR_NONLINEAR: {
        int op = ((nonlin_s *)o)->op;
        return op >= 0 && op < NLOP_COUNT ? printToolArray[op].precedence : -1;
    }
    default: return -1;
    }
}

static nb::object paren(const nb::object &s) { return nb::steal(PyUnicode_FromFormat("(%U)", s.ptr())); }

PyObject *nonlin_format(PyObject *o, int depth) {
    int kind = qlv_kind(o);
    if (kind == EXPR_NUMBER) return PyObject_Str(o);
    if (depth < 0) return PyUnicode_FromString("[MAX RECURS LEV]");
    if (kind >= EXPR_VAR && kind <= EXPR_EXPRESSION) return PyObject_Str(o);
    if (kind != EXPR_NONLINEAR) {
        if (PyCallable_Check(o)) return PyUnicode_FromString("user");
        return qlv_model_error("Unexpected object in nonlinear expression");
    }
    nonlin_s *n = (nonlin_s *)o;
    if (n->op < 0 || n->op >= NLOP_COUNT) return qlv_model_error("Unexpected object in nonlinear expression");
    const nl_print_row &row = printToolArray[n->op];
    int P = row.precedence;
    if (row.arity == 1) {
        if (!n->args) return qlv_model_error("Invalid unary nonlinear expression");
        nb::object a = nb::steal(nonlin_format(n->args, depth - 1));
        if (!a) return nullptr;
        if (py_to_slp_op[n->op] == TOK_IFUN) return PyUnicode_FromFormat("%s%s%S%s", row.name, "(", a.ptr(), ")");
        int p = operand_precedence(n->args);
        bool par = p > 0 && p < P;
        return PyUnicode_FromFormat("%s%s%S%s", "-", par ? "(" : "", a.ptr(), par ? ")" : "");
    }
    Py_ssize_t k;
    PyObject **items = nonlin_items(n, &k);
    bool function = row.notation == -1;
    if (k == 0) return PyUnicode_FromFormat(function ? "%s()" : "0", row.name);
    nb::object parts = nb::steal(PyList_New(k));
    if (!parts) return nullptr;
    for (Py_ssize_t i = 0; i < k; i++) {
        nb::object s = nb::steal(nonlin_format(items[i], depth - 1));
        if (!s) return nullptr;
        if (!function) {
            int p = operand_precedence(items[i]);
            bool par = (P >= 1 && p >= 1 && p < P) || (i > 0 && p == P && (n->op == NLOP_DIV || n->op == NLOP_MINUS));
            if (par && !(s = paren(s))) return nullptr;
        }
        PyList_SET_ITEM(parts.ptr(), i, s.release().ptr());
    }
    std::string sepbuf = function ? ", " : std::string(" ") + row.name + " ";
    nb::object sep = nb::steal(PyUnicode_FromString(sepbuf.c_str()));
    if (!sep) return nullptr;
    nb::object joined = nb::steal(PyUnicode_Join(sep.ptr(), parts.ptr()));
    if (!joined || !function) return joined.release().ptr();
    return PyUnicode_FromFormat("%s(%U)", row.name, joined.ptr());
}
