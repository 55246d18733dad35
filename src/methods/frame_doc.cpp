// Docstrings of the camelCase methods, made once from each row: the sections Purpose, Topic
// areas, Synopsis, Arguments, Further information and Related topics. What a row's text gives
// stands; a missing section is written from the row's name, arguments and flags.
#include "methods/frame.h"

#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr const char *kHeadings[] = {"Purpose:", "Topic areas:", "Synopsis:", "Arguments:", "Further information:",
                                     "Related topics:"};
constexpr int kSections = sizeof(kHeadings) / sizeof(kHeadings[0]);

// What an argument of each kind takes.
const char *kind_text(qpy_kind k) {
    switch (k) {
    case QPY_INT: return "an integer";
    case QPY_DBL: return "a number";
    case QPY_CHAR: return "a one-character string";
    case QPY_STR: return "a string";
    case QPY_COL: return "a column: its index, variable or name";
    case QPY_ROW: return "a row: its index, constraint or name";
    case QPY_SET: return "a set: its index, SOS or name";
    case QPY_PIVOT: return "a row or column of the basis: index, constraint or variable";
    case QPY_INTS: return "a sequence of integers";
    case QPY_INT64S: return "a sequence of integers (64-bit)";
    case QPY_DBLS: return "a sequence of numbers";
    case QPY_CHARS: return "a sequence of one-character strings";
    case QPY_COLS: return "a sequence of columns (indices, variables or names)";
    case QPY_ROWS: return "a sequence of rows (indices, constraints or names)";
    case QPY_SETS: return "a sequence of sets (indices, SOS or names)";
    case QPY_CUTS: return "a sequence of cuts of the cut pool";
    case QPY_NAMES: return "a sequence of names (strings)";
    case QPY_REST: return "the positional arguments";
    default: return "an object, as the purpose says";
    }
}

// Topic areas and related methods by the start of a method's name, first match (written once).
struct topic_row {
    const char *prefix, *topics, *related;
};
constexpr topic_row kTopics[] = {
    {"nlp", "nonlinear problems", "nlpOptimize, nlpChgFormula, nlpGetFormula"},
    {"slp", "nonlinear problems, successive linear programming", "nlpOptimize, slpChgCoef, slpGetCoefs"},
    {"ms", "multistart", "msAddJob, msAddPreset, msClear"},
    {"add", "problem input", "addRows, addCols, addConstraint, addVariable"},
    {"del", "problem input", "delRows, delCols, delConstraint, delVariable"},
    {"load", "problem input", "loadLP, addRows, addCols"},
    {"chg", "problem editing", "getObj, getRHS, getLB, getUB"},
    {"get", "problem queries", "getAttrib, getControl"},
    {"set", "settings", "setControl, getControl"},
    {"read", "files", "writeProb, readProb"},
    {"write", "files", "readProb, writeProb"},
    {"", "problem methods", "getControl, getAttrib"},
};

constexpr topic_row kCallbacks = {"", "callbacks", "the add...Callback and remove...Callback methods"};
constexpr topic_row kBranchobj = {"", "branching objects", "addBranches, addBounds, store"};

const topic_row &topic_of(const char *name) {
    if (strstr(name, "Callback")) return kCallbacks;
    for (const topic_row &t : kTopics)
        if (!strncmp(name, t.prefix, strlen(t.prefix))) return t;
    return kTopics[sizeof(kTopics) / sizeof(kTopics[0]) - 1];
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \n"), b = s.find_last_not_of(" \n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The section heading that starts at position i of a line, or -1.
int heading_at(const std::string &doc, size_t i) {
    for (int h = 0; h < kSections; ++h)
        if (!doc.compare(i, strlen(kHeadings[h]), kHeadings[h])) return h;
    return -1;
}

// Splits a row's text into its head line and its sections.
void split(const std::string &doc, std::string &head, std::string (&sec)[kSections]) {
    int cur = -1;
    size_t i = 0;
    while (i <= doc.size()) {
        size_t e = doc.find('\n', i);
        if (e == std::string::npos) e = doc.size();
        std::string line = doc.substr(i, e - i);
        int h = heading_at(doc, i);
        if (h >= 0) {
            cur = h;
            line = line.substr(strlen(kHeadings[h]));
        }
        std::string t = trim(line);
        std::string &to = cur < 0 ? head : sec[cur];
        if (!t.empty()) to += (to.empty() ? "" : "\n") + t;
        i = e + 1;
    }
}

std::string indent(const std::string &text) {
    std::string out = "  ";
    for (char c : text) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
    return out;
}

}  // namespace

const char *qpy_method_doc(const qpy_method &m, const char *pyname) {
    static std::deque<std::string> docs;  // the texts the method tables point at, kept for good
    std::string sec[kSections], head;
    split(m.doc ? m.doc : "", head, sec);
    const bool bo = m.flags & QPY_M_BRANCHOBJ;
    const char *owner = bo ? "branchobj" : "problem";
    // The head line: the call as the row writes it, or the name with its keywords.
    // (A row listed under a second name, as solve for optimize, writes the call with the first.)
    std::string call = pyname;
    size_t paren = head.find('('), close = head.find(')');
    bool head_is_call = paren != std::string::npos && close != std::string::npos && paren < close &&
                        (head.substr(0, paren) == pyname || head.substr(0, paren) == m.name);
    if (head_is_call) {
        std::string rest = trim(head.substr(close + 1));
        call = pyname + head.substr(paren, close + 1 - paren);
        if (!rest.empty() && rest[0] == ':') rest = trim(rest.substr(1));  // "name(): what it does"
        if (sec[0].empty()) sec[0] = rest;
    } else {
        int n = qpy_nargs(m);
        call += "(";
        for (int k = 0; k < n; ++k) {
            const qpy_arg &a = m.args[k];
            if (a.kind == QPY_REST) call += "*args";
            else call += std::string(a.kw) + ((a.flags & QPY_OPT) ? "=None" : "");
            if (k + 1 < n) call += ", ";
        }
        call += ")";
        if (sec[0].empty()) sec[0] = head;
    }
    const topic_row &t = bo ? kBranchobj : topic_of(pyname);
    if (sec[0].empty()) sec[0] = std::string("The ") + pyname + " method.";
    if (sec[1].empty()) sec[1] = t.topics;
    if (sec[2].empty()) sec[2] = std::string(owner) + "." + call;
    if (sec[3].empty()) {
        int n = qpy_nargs(m);
        for (int k = 0; k < n; ++k) {
            const qpy_arg &a = m.args[k];
            const char *kw = a.kind == QPY_REST ? "args" : a.kind == QPY_ONE ? "value" : a.kw;
            sec[3] += (k ? "\n" : "") + std::string(kw) + "  " + kind_text(a.kind) +
                      ((a.flags & QPY_OPT) ? " (optional: left out or None)" : "");
        }
        if (n == 0) sec[3] = "none";
    }
    if (sec[4].empty()) {
        bool index = false;
        for (int k = 0; k < qpy_nargs(m); ++k)
            index = index || (m.args[k].kind >= QPY_COL && m.args[k].kind <= QPY_PIVOT) ||
                    (m.args[k].kind >= QPY_COLS && m.args[k].kind <= QPY_SETS);
        if (m.flags & QPY_M_SOLVE) sec[4] += "Ctrl-C or interrupt() stops the call.\n";
        if (m.flags & QPY_M_CHANGES) sec[4] += "Refused on the problem a callback is given.\n";
        if (m.flags & QPY_M_UNLINKED) sec[4] += "Refused while the problem holds unlinked objects.\n";
        if (index) sec[4] += "Objects and names stand for indices on the original problem only (not presolved, not in a callback).\n";
        sec[4] += "Failures of the solver library are raised as SolverError.";
    }
    if (sec[5].empty()) sec[5] = t.related;
    std::string doc = head_is_call || head.empty() ? call : head.substr(0, head.find('\n'));
    for (int h = 0; h < kSections; ++h) doc += std::string("\n") + kHeadings[h] + "\n" + indent(sec[h]);
    docs.push_back(std::move(doc));
    return docs.back().c_str();
}
